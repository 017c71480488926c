/*
 * Checks zone biases and file time conversions against real zones, fixed calendar values and libc.
 * The zone tests hold a ScopedZone while they call the library, and some run several zones in a
 * row, so an answer kept from the zone before would show as a wrong bias. Expectations that depend
 * on today's date are worked out at run time from offset_now or current_bias. Conversions are run
 * there and back, and values outside the accepted range must be refused or clamped.
 */
#include "platform/timezone/timezone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/scoped_zone/scoped_zone.h"

namespace tz = platform::timezone;

namespace {

using test_support::ScopedZone;

// Seconds east of UTC now, asked of libc directly, past the library's yearly scan and its cache.
long offset_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

// Checks nothing and leaves day_of_week 0, so it can also build the invalid dates that must be
// refused.
tz::SystemTime make_time(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  tz::SystemTime t{};
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint16_t>(mo);
  t.day = static_cast<std::uint16_t>(d);
  t.hour = static_cast<std::uint16_t>(h);
  t.minute = static_cast<std::uint16_t>(mi);
  t.second = static_cast<std::uint16_t>(s);
  t.milliseconds = static_cast<std::uint16_t>(ms);
  return t;
}

}  // namespace

TEST(TimeZoneInformation, BiasesAndStateOfKnownZones) {
  struct Case {
    const char* zone;
    int bias;
    int daylight_bias;
    bool has_daylight;
  };
  // Kolkata's bias is not a whole hour, and Sydney has its daylight time around the turn of the
  // year, so the standard offset cannot be taken from January.
  const Case cases[] = {
      {"Asia/Seoul", -540, 0, false},
      {"UTC", 0, 0, false},
      {"Asia/Kolkata", -330, 0, false},
      {"Europe/Berlin", -60, -60, true},
      {"America/New_York", 300, -60, true},
      {"Australia/Sydney", -600, -60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedZone zone(c.zone);
    tz::TimeZoneInformation info{};
    const std::uint32_t state = tz::get_time_zone_information(&info);
    EXPECT_EQ(info.bias, c.bias);
    EXPECT_EQ(info.standard_bias, 0);
    EXPECT_EQ(info.daylight_bias, c.daylight_bias);
    if (!c.has_daylight) {
      EXPECT_EQ(state, tz::kTimeZoneIdUnknown);
      continue;
    }
    // Which of the two applies depends on today's date: it must match libc.
    const bool daylight_now = -offset_now() / 60 == c.bias + c.daylight_bias;
    EXPECT_EQ(state, daylight_now ? tz::kTimeZoneIdDaylight : tz::kTimeZoneIdStandard);
    std::int32_t bias_now = 0;
    ASSERT_TRUE(tz::current_bias(&bias_now));
    EXPECT_EQ(bias_now, -offset_now() / 60);
  }
}

TEST(TimeZoneInformation, WinterMarkedAsDaylightStillUsesTheLargerOffsetAsDaylight) {
  // Dublin's tzdata marks winter (UTC+0) as its daylight-saving period.
  ScopedZone zone("Europe/Dublin");
  // The offsets met are 0 and 3600 seconds, so the smaller gives bias 0 and the larger -60,
  // whatever tm_isdst says.
  tz::TimeZoneInformation info{};
  tz::get_time_zone_information(&info);
  EXPECT_EQ(info.bias, 0);
  EXPECT_EQ(info.daylight_bias, -60);
}

TEST(FileTimeConversion, CalendarRoundTripAndLimits) {
  // Starts at 1 so that the expected 0 proves a write.
  tz::FileTime ft = 1;
  ASSERT_TRUE(tz::system_time_to_file_time(make_time(1601, 1, 1, 0, 0, 0), &ft));
  EXPECT_EQ(ft, 0u);
  ASSERT_TRUE(tz::system_time_to_file_time(make_time(1970, 1, 1, 0, 0, 0), &ft));
  EXPECT_EQ(ft, tz::kUnixEpoch);

  ASSERT_TRUE(tz::system_time_to_file_time(make_time(2012, 7, 3, 12, 34, 56, 789), &ft));
  EXPECT_EQ(ft, tz::file_time_from_unix(1341318896, 789'000'000));
  tz::SystemTime back{};
  ASSERT_TRUE(tz::file_time_to_system_time(ft, &back));
  EXPECT_EQ(back.year, 2012);
  EXPECT_EQ(back.month, 7);
  EXPECT_EQ(back.day, 3);
  EXPECT_EQ(back.day_of_week, 2);  // a Tuesday
  EXPECT_EQ(back.hour, 12);
  EXPECT_EQ(back.minute, 34);
  EXPECT_EQ(back.second, 56);
  EXPECT_EQ(back.milliseconds, 789);

  ASSERT_TRUE(tz::system_time_to_file_time(make_time(2024, 2, 29, 23, 59, 59), &ft));
  // Each entry has one field just past its limit; 29 February 2023 pairs with the leap day
  // accepted above.
  const tz::SystemTime refused[] = {
      make_time(2023, 2, 29, 0, 0, 0), make_time(2023, 13, 1, 0, 0, 0), make_time(2023, 0, 1, 0, 0, 0),
      make_time(2023, 4, 31, 0, 0, 0), make_time(1600, 12, 31, 0, 0, 0), make_time(2023, 1, 1, 24, 0, 0),
      make_time(2023, 1, 1, 0, 60, 0), make_time(2023, 1, 1, 0, 0, 60), make_time(2023, 1, 1, 0, 0, 0, 1000),
      make_time(2023, 1, 0, 0, 0, 0)};
  for (const tz::SystemTime& t : refused) {
    EXPECT_FALSE(tz::system_time_to_file_time(t, &ft)) << t.year << "-" << t.month << "-" << t.day;
  }
  EXPECT_FALSE(tz::file_time_to_system_time(0x8000000000000000ull, &back));
}

TEST(FileTimeConversion, LocalAndUtcDifferByTheBiasInEffectNow) {
  const char* zones[] = {"Asia/Seoul", "Europe/Berlin", "America/New_York", "UTC"};
  for (const char* name : zones) {
    SCOPED_TRACE(name);
    ScopedZone zone(name);
    std::int32_t bias = 0;
    ASSERT_TRUE(tz::current_bias(&bias));
    // A summer and a winter moment convert alike: Windows uses today's bias.
    for (int month : {1, 7}) {
      tz::FileTime local = 0;
      ASSERT_TRUE(tz::system_time_to_file_time(make_time(2012, month, 3, 12, 34, 0), &local));
      tz::FileTime utc = 0;
      ASSERT_TRUE(tz::local_file_time_to_file_time(local, &utc));
      // The unsigned difference wraps for a negative bias; the cast restores the sign, as with
      // Seoul's -540 minutes or -324,000,000,000 ticks.
      EXPECT_EQ(static_cast<std::int64_t>(utc - local),
                static_cast<std::int64_t>(bias) * static_cast<std::int64_t>(tz::kTicksPerMinute));
      tz::FileTime again = 0;
      ASSERT_TRUE(tz::file_time_to_local_file_time(utc, &again));
      EXPECT_EQ(again, local);
    }
  }
  ScopedZone seoul("Asia/Seoul");
  tz::FileTime out = 0;
  // Seoul is ahead of UTC, so going to local adds 540 minutes and passes the maximum, while going
  // to UTC subtracts them and falls below 0.
  EXPECT_FALSE(tz::file_time_to_local_file_time(0x7FFFFFFFFFFFFFFFull, &out));
  EXPECT_FALSE(tz::local_file_time_to_file_time(0, &out));
}

TEST(FileTimeConversion, UnixRoundTrip) {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  // Half a second before the epoch is second -1 plus 500,000,000 nanoseconds; truncating toward
  // zero would give second 0 with a negative rest.
  tz::file_time_to_unix(tz::file_time_from_unix(-1, 500'000'000), &seconds, &nanoseconds);
  EXPECT_EQ(seconds, -1);
  EXPECT_EQ(nanoseconds, 500'000'000u);
  EXPECT_EQ(tz::file_time_from_unix(-20'000'000'000, 0), 0u);
}
