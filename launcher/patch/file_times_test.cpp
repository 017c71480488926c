// Patch time conversions and the time rule of the outdated test, each case
// in its own time zone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/patch/patch_files_test_support.h"
#include "tests/support/update_object/test_update.h"

using platform::clock::SystemTime;
using namespace patch_files_test;

namespace {

// Fields are stored unchecked, so month 13 passes through and gives the cases a time that no
// calendar has. Milliseconds and day of week stay 0.
SystemTime At(int y, int mo, int d, int h, int mi, int s = 0) {
  SystemTime t{};
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint16_t>(mo);
  t.day = static_cast<std::uint16_t>(d);
  t.hour = static_cast<std::uint16_t>(h);
  t.minute = static_cast<std::uint16_t>(mi);
  t.second = static_cast<std::uint16_t>(s);
  return t;
}

// Seconds are part of the text, so an expected string also checks that a conversion has set them
// to 0.
std::string Text(const SystemTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// The outdated test takes the server's time as its own argument; szTime and nSize are read only
// for the log line of a failed conversion.
sFileInfo Record(const char* name) {
  sFileInfo info;
  std::snprintf(info.szName, sizeof info.szName, "%s", name);
  std::snprintf(info.szTime, sizeof info.szTime, "20120703123456");
  info.nSize = 1234;
  return info;
}

}  // namespace

TEST(IsTimeDifferent, ComparesToTheMinute) {
  test_support::TestUpdate update;
  SystemTime a = At(2012, 7, 3, 12, 34, 56);
  SystemTime b = At(2012, 7, 3, 12, 34, 0);
  b.milliseconds = 999;
  b.day_of_week = 5;
  EXPECT_FALSE(update.IsTimeDifferent(a, b));
  // Each entry differs from a in one field alone, so leaving any of the five comparisons out would
  // fail here.
  const SystemTime others[] = {At(2013, 7, 3, 12, 34), At(2012, 8, 3, 12, 34), At(2012, 7, 4, 12, 34),
                               At(2012, 7, 3, 13, 34), At(2012, 7, 3, 12, 35)};
  for (const SystemTime& other : others) EXPECT_TRUE(update.IsTimeDifferent(a, other)) << Text(other);
}

TEST(PatchTime, ConvertsInWholeMinutesWithTheBiasInEffectNow) {
  struct Case {
    std::string zone;
    SystemTime local;  // of the patch time 2012-07-03 12:34:56
  };
  // Local time is patch time minus (bias + daylight bias in effect + 540) minutes. Kolkata: -330 +
  // 540 = 210, so 12:34 becomes 09:04. UTC+1 in daylight time: -60 - 60 + 540 = 420, so 05:34.
  const Case cases[] = {
      {"Asia/Seoul", At(2012, 7, 3, 12, 34)},
      {"UTC", At(2012, 7, 3, 3, 34)},
      {"Asia/Kolkata", At(2012, 7, 3, 9, 4)},
      {"America/Sao_Paulo", At(2012, 7, 3, 0, 34)},  // no daylight saving since 2019
      {DaylightZone(true), At(2012, 7, 3, 5, 34)},   // UTC+1, daylight time in effect
      {DaylightZone(false), At(2012, 7, 3, 4, 34)},  // UTC+1, standard time
  };
  test_support::TestUpdate update;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedZone zone(c.zone);
    SystemTime local{};
    ASSERT_TRUE(update.PatchTimeToLocal(At(2012, 7, 3, 12, 34, 56), local));
    EXPECT_EQ(Text(local), Text(c.local));
    SystemTime patch{};
    // The way back starts from a local time whose second is already 0, so the original 56 cannot
    // return.
    ASSERT_TRUE(update.LocalToPatchTime(local, patch));
    EXPECT_EQ(Text(patch), "2012-07-03 12:34:00");
  }
  // Across a day and a year boundary.
  ScopedZone zone("UTC");
  // 05:00 less 540 minutes is 20:00 on the day before; the 59 seconds are cut off, not rounded up.
  SystemTime local{};
  ASSERT_TRUE(update.PatchTimeToLocal(At(2013, 1, 1, 5, 0, 59), local));
  EXPECT_EQ(Text(local), "2012-12-31 20:00:00");
  // Month 13 has no file time, so the conversion fails before any minutes are moved.
  EXPECT_FALSE(update.PatchTimeToLocal(At(2013, 13, 1, 5, 0), local));
}

TEST(IsTimeOutdated, AcceptsADaylightShiftOrThePatchZoneAndLogsWhichMatched) {
  struct Case {
    const char* what;
    std::string zone;
    SystemTime local;
    bool outdated;
    const char* logged;  // a piece of the one line written, or "" for none
  };
  const SystemTime server = At(2012, 7, 3, 12, 34, 56);
  // The rules run in order and the first match ends the test. With a daylight bias of -60, 13:34
  // matches as 12:34 on the first shift, while 11:34 gives 10:34 and matches only on the second.
  // The last row fails in both shifts silently and is logged only by the patch time conversion.
  const Case cases[] = {
      {"seconds only", "Asia/Seoul", At(2012, 7, 3, 12, 34, 2), false, ""},
      {"one hour ahead", DaylightZone(false), At(2012, 7, 3, 13, 34), false,
       "[-DayLight Bias Check] ./data/a.ini [Local:2012/07/03/12:34], [PATCH FILE:2012/07/03/12:34] <-> Same Time"},
      {"one hour behind", DaylightZone(true), At(2012, 7, 3, 11, 34), false,
       "[+DayLight Bias Check] ./data/a.ini [Local:2012/07/03/12:34], [PATCH FILE:2012/07/03/12:34] <-> Same Time"},
      {"local clock of a UTC machine", "UTC", At(2012, 7, 3, 3, 34, 10), false,
       "[GMT DIFF] ./data/a.ini [GMT:2012/07/03/12:34], [PATCH FILE:2012/07/03/12:34] <-> Same Time"},
      {"one hour off without daylight saving", "Asia/Seoul", At(2012, 7, 3, 13, 34), true,
       "[DIFF] ./data/a.ini [GMT:2012/07/03/13:34], [PATCH FILE:2012/07/03/12:34] <-> Difference Time"},
      {"a day off", DaylightZone(true), At(2012, 7, 4, 12, 34), true, "[DIFF] ./data/a.ini [GMT:2012/07/04/19:34]"},
      {"no calendar time", "UTC", At(2012, 13, 3, 12, 34), true, "[GMT+CONVERT FAIL] ./data/a.ini [    1234|20120703123456]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedZone zone(c.zone);
    ScopedUpdateLog log;
    test_support::TestUpdate update;
    EXPECT_EQ(update.IsTimeOutdated(Record("./data/a.ini"), c.local, server), c.outdated);
    const std::string text = log.Text();
    // Times equal to the minute return before anything is logged.
    if (c.logged[0] == '\0') {
      EXPECT_EQ(text, "");
      continue;
    }
    // One time-stamped line; the name is right-aligned in 50 columns.
    std::string expected = c.logged;
    const std::size_t name = expected.find("./data/a.ini");
    // The name has 12 characters, so "%50s" puts 38 spaces before it.
    expected.replace(name, 12, std::string(50 - 12, ' ') + "./data/a.ini");
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // The first line break is also the last character, so exactly one line was written.
    EXPECT_EQ(text.size(), text.find('\n') + 1) << text;
    EXPECT_EQ(text.find(' '), 17u) << text;
  }
}
