// The update log, checked in the file a copy of launcher_app_probe writes
// beside itself in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>

#include "launcher/app/probe_test_fixture.h"
#include "launcher/app/update_log.h"
#include "tests/support/scoped_zone/scoped_zone.h"

namespace fs = std::filesystem;

namespace {

using UpdateLogTest = ProbeTest;

TEST_F(UpdateLogTest, WritersKeepTheirFormatsAndCutLongMessages) {
  ASSERT_EQ(RunProbe("probe", {"records"}), 0);
  // A message ending in a line feed and a blank starts the next line with
  // that blank; the raw writers add no time stamp; 2000 characters are cut
  // to 1023 (the line feed is lost with them).
  const std::regex expected(kStamp + "first 1\n " + kStamp + "second two\n" +
                            "raw continued\n" + std::string(1023, 'x'));
  const std::string log = Log();
  EXPECT_TRUE(std::regex_match(log, expected)) << log.substr(0, 200);
}

TEST_F(UpdateLogTest, FirstStageTruncatesADummyAppends) {
  struct Case {
    const char* program;
    bool appends;
  };
  const Case cases[] = {
      {"first/probe", false},
      {"FIRST-CAPS/Probe.EXE", false},
      {"dummy/probe.dmy", true},
      {"dummy-caps/Probe.DMY", true},
      {"Folder.DMY/probe", true},   // ".dmy" anywhere in the path appends
      {"folder.dmy.x/probe", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const fs::path log = (dir_ / c.program).parent_path() / "update.log";
    fs::create_directories(log.parent_path());
    std::ofstream(log) << "old line\n";
    chmod(log.c_str(), 0444);  // a read-only log is rewritten all the same

    // "closed" writes one line, closes the log and exits 1 if a writer then
    // still claims success.
    ASSERT_EQ(RunProbe(c.program, {"closed"}), 0);
    const std::string text = Read(log);
    const std::string written = c.appends ? "old line\n" + kStamp + ">>>>>>>>>>>>>> START DUMMY-PROCESS \n"
                                          : std::string();
    EXPECT_TRUE(std::regex_match(text, std::regex(written + kStamp + "before close\n"))) << text;
    struct stat st{};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
  }
}

TEST_F(UpdateLogTest, LinesAppendedMeanwhileByAnotherProcessSurvive) {
  ASSERT_EQ(RunProbe("probe", {"shared", (dir_ / "update.log").string()}), 0);
  const std::string log = Log();
  EXPECT_TRUE(std::regex_match(log, std::regex(kStamp + "first stage\n" + "dummy process\n" + kStamp +
                                               "first stage again\n")))
      << log;
}

TEST_F(UpdateLogTest, TwoThreadsNeverTearALine) {
  ASSERT_EQ(RunProbe("probe", {"threads"}), 0);
  std::istringstream log(Log());
  const std::regex line(kStamp + "T([01]) (a{100}|b{100})");
  int per_thread[2] = {0, 0};
  std::string text;
  std::smatch m;
  while (std::getline(log, text)) {
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    const int id = m[1].str()[0] - '0';
    EXPECT_EQ(m[2].str()[0], 'a' + id) << text;
    ++per_thread[id];
  }
  EXPECT_EQ(per_thread[0], 2000);
  EXPECT_EQ(per_thread[1], 2000);
}

TEST(LogTimeStamp, FollowsTheLocalTimeZone) {
  std::string utc, seoul;
  {
    test_support::ScopedZone zone("UTC");
    utc = LogTimeStamp();
  }
  {
    test_support::ScopedZone zone("Asia/Seoul");
    seoul = LogTimeStamp();
  }

  ASSERT_TRUE(std::regex_match(utc, std::regex("[0-9]{8}-[0-9]{2}:[0-9]{2}:[0-9]{2}"))) << utc;
  ASSERT_EQ(seoul.size(), 17u);
  // Seoul is UTC+9 all year (the minute may tick between the two calls).
  const int utc_hour = std::stoi(utc.substr(9, 2));
  const int seoul_hour = std::stoi(seoul.substr(9, 2));
  EXPECT_EQ((utc_hour + 9) % 24, seoul_hour) << utc << " " << seoul;
}

}  // namespace
