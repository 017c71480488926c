/*
 * Checks local time and the millisecond clock against the running system, so elapsed time is
 * allowed for by ranges instead of exact values. The local time tests switch TZ between readings
 * and compare the results through as_seconds. The clock test measures a pause as the difference of
 * two readings.
 */
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/scoped_env/scoped_env.h"
#include "tests/support/scoped_zone/scoped_zone.h"

namespace platform::clock {
namespace {

using test_support::ScopedZone;

// Takes the wall-clock fields as if they were UTC, so the difference of two readings is the zone
// offset plus the time between them.
std::chrono::sys_seconds as_seconds(const SystemTime& t) {
  using namespace std::chrono;
  sys_days date = year_month_day{year{t.year}, month{t.month}, day{t.day}};
  return date + hours{t.hour} + minutes{t.minute} + seconds{t.second};
}

TEST(LocalTime, FollowsTzChangesAndFillsEveryField) {
  SystemTime utc{}, seoul{};
  {
    ScopedZone zone("UTC");
    utc = local_time();
  }
  {
    ScopedZone zone("Asia/Seoul");
    seoul = local_time();
  }
  const auto offset = as_seconds(seoul) - as_seconds(utc);
  // UTC was read first, so elapsed time can only add to Seoul's nine hours.
  EXPECT_GE(offset, std::chrono::hours{9});
  EXPECT_LT(offset, std::chrono::hours{9} + std::chrono::seconds{5});

  const std::chrono::sys_seconds now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  EXPECT_LT(now - as_seconds(utc), std::chrono::seconds{5});
  EXPECT_EQ(std::chrono::weekday{std::chrono::floor<std::chrono::days>(as_seconds(seoul))}.c_encoding(),
            seoul.day_of_week);
  EXPECT_LT(utc.milliseconds, 1000);
}

// The zone is loaded once and kept, yet a TZ set by a plain setenv (no
// tzset) still counts at the next call.
TEST(LocalTime, FollowsTzSetWithoutTzset) {
  SystemTime utc{}, seoul{}, utc_again{};
  {
    test_support::ScopedEnv zone("TZ", "UTC");
    utc = local_time();
    // Normally follows the first reading well within the 1000 ms for which refresh_local_zone
    // keeps a zone, so only its comparison of TZ's value brings the reload.
    test_support::ScopedEnv other("TZ", "Asia/Seoul");
    seoul = local_time();
  }
  {
    test_support::ScopedEnv zone("TZ", "UTC");
    utc_again = local_time();
  }
  EXPECT_GE(as_seconds(seoul) - as_seconds(utc), std::chrono::hours{9});
  EXPECT_LT(as_seconds(utc_again) - as_seconds(utc), std::chrono::seconds{5});
}

TEST(Milliseconds, SleepAdvancesTheMonotonicClock) {
  const std::uint32_t before = milliseconds();
  sleep_ms(30);
  // Unsigned subtraction holds across the wrap: from 0xFFFFFFF0 to 0x0000000E is still 30.
  const std::uint32_t elapsed = milliseconds() - before;
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 1000u);
}

}  // namespace
}  // namespace platform::clock
