#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/scoped_zone/scoped_zone.h"

namespace platform::clock {
namespace {

using test_support::ScopedZone;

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
  EXPECT_GE(offset, std::chrono::hours{9});
  EXPECT_LT(offset, std::chrono::hours{9} + std::chrono::seconds{5});

  const std::chrono::sys_seconds now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  EXPECT_LT(now - as_seconds(utc), std::chrono::seconds{5});
  EXPECT_EQ(std::chrono::weekday{std::chrono::floor<std::chrono::days>(as_seconds(seoul))}.c_encoding(),
            seoul.day_of_week);
  EXPECT_LT(utc.milliseconds, 1000);
}

TEST(Milliseconds, SleepAdvancesTheMonotonicClock) {
  const std::uint32_t before = milliseconds();
  sleep_ms(30);
  const std::uint32_t elapsed = milliseconds() - before;
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 1000u);
}

}  // namespace
}  // namespace platform::clock
