// The adapter check with stand-in adapters and driver folders of the test's
// own, the labels, and the real check of this machine in a child process,
// with and without a usable driver.
#include "launcher/ui/adapter/identify_spec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/scoped_zone/scoped_zone.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace {

using platform::adapter::DriverFile;
using platform::adapter::Identity;

// Compared member by member, so a mismatch in the year, month or day alone makes two dates differ.
struct Date {
  int year, month, day;
  bool operator==(const Date&) const = default;
};

Date DateOf(const GraphicCardInfo& info) { return {info.nDriverYear, info.nDriverMonth, info.nDriverDay}; }

// localtime_r converts in the time zone of the process, so a caller compares like with like only
// while the zone of the check is in force. The tm fields are offset: January 2024 comes as year
// 124 and month 0, hence the two additions.
Date LocalDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Lets a failed expectation print the date in readable form, in the same style as the driver
// label.
std::ostream& operator<<(std::ostream& out, const Date& d) {
  return out << d.year << "Y" << d.month << "M" << d.day << "D";
}

// An adapter that answers RENDERER and DRIVER, or fails.
IdentifySpec::Sources StandIn(std::string renderer, std::string driver, std::vector<std::string> folders,
                              bool fails = false) {
  IdentifySpec::Sources sources;
  // Captured by copy, because the function object is called after the parameters of StandIn are
  // gone.
  sources.identify = [=](Identity* identity, std::string* error) {
    if (fails) {
      *error = "no adapter in this test";
      return false;
    }
    identity->renderer = renderer;
    identity->driver_name = driver;
    return true;
  };
  // find_driver_file keeps its default, so a test that does not replace it runs the platform's
  // real search over these folders.
  sources.driver_folders = std::move(folders);
  return sources;
}

TEST(IdentifySpec, DescriptionAndDateOfTheDriverFileInTheFolderList) {
  test_support::ScopedZone zone("Asia/Seoul");
  test_support::TempDir dir("identify_spec_test");
  const std::vector<std::string> folders = {dir / "first/", dir / "second/"};
  // Taken on both sides of the writes, because midnight may pass between them. A file created just
  // after midnight matches only the later date, so the check below accepts either.
  const Date before = LocalDateNow();
  test_support::WriteFile(dir / "first/gpu_dri.so", "driver");
  test_support::WriteFile(dir / "second/gpu_dri.so", "driver");
  test_support::WriteFile(dir / "second/late_dri.so", "driver");
  const Date after = LocalDateNow();
  // The date is the creation date, not the last write.
  const timespec old_times[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  // This call sets the access and modification times and leaves the creation time alone. A search
  // that took the modification time would give a date in 2001 and match neither day.
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "first/gpu_dri.so").c_str(), old_times, 0), 0);

  const std::string long_name(70, 'R');
  // 62 + 2 = 64 bytes, one more than fits. A plain cut at 63 would keep the first byte of the
  // letter without its second, so the whole letter has to go and 62 bytes remain.
  const std::string utf8_at_cut = std::string(62, 'a') + "\xC3\xA9";  // a two-byte letter at bytes 63-64
  struct Case {
    const char* name;
    std::string renderer;
    std::string driver;
    std::string card;
    // True when today's date is expected, false when the date must stay 0Y0M0D although Identify
    // still succeeds.
    bool dated;
  };
  const Case cases[] = {
      {"file in both folders", "Mesa GPU", "gpu", "Mesa GPU", true},
      {"file in the second folder only", "Mesa GPU", "late", "Mesa GPU", true},
      {"no file", "Mesa GPU", "absent", "Mesa GPU", false},
      {"no driver name", "Mesa GPU", "", "Mesa GPU", false},
      {"long name cut to 63 bytes", long_name, "gpu", long_name.substr(0, 63), true},
      {"a letter is not cut in half", utf8_at_cut, "gpu", std::string(62, 'a'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphicCardInfo info{};
    IdentifySpec adapter(StandIn(c.renderer, c.driver, folders));
    ASSERT_TRUE(adapter.Identify(info));
    EXPECT_EQ(std::string(info.szCardName), c.card);
    if (c.dated) {
      // This needs a temporary folder on a file system that records creation times; without them
      // the date stays 0Y0M0D.
      EXPECT_TRUE(DateOf(info) == before || DateOf(info) == after) << DateOf(info);
    } else {
      EXPECT_EQ(DateOf(info), (Date{0, 0, 0}));
    }
  }
}

TEST(IdentifySpec, NoAdapterOrNoDescriptionIsAFailureThatLeavesTheRecord) {
  // The two passes leave Identify at its two early returns: first the failed query, then the
  // missing description.
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "no adapter" : "empty description");
    GraphicCardInfo info{};
    // A nonzero fill makes any write visible, even the zeroing of the date, which must not happen
    // before both failure checks are passed.
    std::memset(&info, 0x5A, sizeof info);
    const GraphicCardInfo untouched = info;
    IdentifySpec adapter(StandIn("", "gpu", {}, fails));
    EXPECT_FALSE(adapter.Identify(info));
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
  }
}

TEST(IdentifySpec, DateIsTheLocalCalendarDayOfTheCreationTime) {
  // Chosen so that the zone decides the year: Seoul, nine hours ahead, is at 00:30 on 1 January
  // 2024, while New York, five behind, is at 10:30 on 31 December 2023.
  constexpr std::int64_t kBirth = 1704036600;  // 2023-12-31 15:30 UTC
  struct Case {
    const char* zone;
    std::int64_t birth;
    Date date;
  };
  const Case cases[] = {
      {"Asia/Seoul", kBirth, {2024, 1, 1}},
      {"America/New_York", kBirth, {2023, 12, 31}},
      {"UTC", kBirth, {2023, 12, 31}},
      {"Asia/Seoul", 0, {0, 0, 0}},  // the file system keeps no creation time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone + std::string(" ") + std::to_string(c.birth));
    // Has to be set before Identify runs, since the conversion to local time happens inside that
    // call.
    test_support::ScopedZone zone(c.zone);
    IdentifySpec::Sources sources = StandIn("Mesa GPU", "gpu", {"/drivers/"});
    // Replaces the search on disk, so the creation time can be picked freely and no such file has
    // to exist. The returned path must not be empty, or Identify would skip the date.
    sources.find_driver_file = [&](std::string_view name, const std::vector<std::string>& folders) {
      EXPECT_EQ(name, "gpu");
      return DriverFile{folders.front() + "gpu_dri.so", c.birth, 0};
    };
    GraphicCardInfo info{};
    ASSERT_TRUE(IdentifySpec(sources).Identify(info));
    EXPECT_EQ(DateOf(info), c.date);
  }
}

TEST(IdentifySpec, LabelsKeepTheirSpacing) {
  GraphicCardInfo info{};
  std::strcpy(info.szCardName, "llvmpipe (LLVM 15.0.6, 256 bits)");
  // A month and day of one digit show that the label does not pad with zeros.
  info.nDriverYear = 2024;
  info.nDriverMonth = 3;
  info.nDriverDay = 7;
  char card[1024];
  char driver[1024];
  FormatCardLabel(info, card);
  FormatDriverLabel(info, driver);
  EXPECT_STREQ(card, "Currently your graphic card is llvmpipe (LLVM 15.0.6, 256 bits)");
  EXPECT_STREQ(driver, ", and driver is  2024Y3M7D version. ");

  // A name field filled to its end without a terminator is read to 63 bytes.
  std::memset(info.szCardName, 'x', sizeof info.szCardName);
  FormatCardLabel(info, card);
  EXPECT_EQ(std::string(card), "Currently your graphic card is " + std::string(63, 'x'));
  // A zeroed record is what the label gets when the adapter is known but its driver file has no
  // date.
  info = GraphicCardInfo{};
  FormatDriverLabel(info, driver);
  EXPECT_STREQ(driver, ", and driver is  0Y0M0D version. ");
}

// The real check in a child process: with this machine's driver it passes;
// with no driver it answers no, logs why and does not crash.
TEST(IdentifySpec, RealCheckPassesHereAndFailsCleanlyWithoutADriver) {
  test_support::TempDir dir("identify_probe");
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    // The probe returns 2 for a bad argument or a log it cannot open, so neither expected code can
    // be mistaken for that.
    int exit_code;
    std::string output_start;
    std::string log_part;
  };
  const Case cases[] = {
      {"this machine", {}, 0, "Currently your graphic card is ", ""},
      {"no usable driver",
       {{"LIBGL_DRIVERS_PATH", "/nonexistent"}},
       1,
       "",
       "IdentifySpec::Identify() - Initialising the surfaceless EGL display failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Log and output are named after the case, so the second run does not mix with the files of
    // the first.
    const std::string log = dir / (std::string(c.name) + ".log");
    const std::string output = dir / (std::string(c.name) + ".out");
    // A process of its own gets its own environment, and a crash in the driver would end the probe
    // instead of the test program.
    const test_support::Child child = test_support::Spawn({IDENTIFY_PROBE, log}, c.env, output);
    // Comes before the files are read, because they are complete only once the probe has ended.
    EXPECT_EQ(test_support::Wait(child, std::chrono::seconds(60)), c.exit_code);
    const std::string printed = test_support::ReadFile(output);
    EXPECT_NE(printed.find(c.output_start), std::string::npos) << printed;
    EXPECT_NE(test_support::ReadFile(log).find(c.log_part), std::string::npos) << test_support::ReadFile(log);
  }
}

}  // namespace
