/*
 * Tests starting, finding and ending programs against real processes. The start tests run a copy
 * of the probe program in a temporary folder and compare its exit code and whole log with a
 * pattern. The search tests start a copy of sleep from another temporary folder, under a name
 * holding this test's process id, and look for it by name and folder. The child belongs to the
 * fixture, which must reap it exactly once, either in Killed or in TearDown.
 */
#include "launcher/app/process_functions.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/app/probe_test_fixture.h"
#include "platform/ascii_case/ascii_case.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace {

using RunProcessTest = ProbeTest;

TEST_F(RunProcessTest, LogsEachStepAndRefusesOverlongCommandLines) {
  // The parentheses are escaped because these texts are used as regular expressions; the stamp is
  // a pattern since its time changes with every run.
  const std::string started = kStamp + "GAMESTART - RunProcess\\(\\) - Buffer copy done.\n" + kStamp +
                              "GAMESTART - RunProcess\\(\\) - process info buffer clear\n";
  const std::string success = started + "<<<GAME EXCUTE SUCCESS!>>>\n " + kStamp +
                              "GAMESTART - RunProcess\\(\\) - process creation done.\n" + kStamp +
                              "GAMESTART - RunProcess\\(\\) - process close handles.\n";
  struct Case {
    const char* name;
    std::string program;
    std::string arguments;
    int exit_code;
    std::string log;
  };
  const Case cases[] = {
      {"bare name found on PATH", "true", "", 0, success},
      {"missing program", "no-such-program-here", "x", 1,
       started + "<<<GAME EXCUTE FAIL!>>>\n " + kStamp + "GAMESTART - RunProcess\\(\\) - .+\n"},
      // "true", one blank and 1018 bytes: 1023 bytes fit.
      {"longest line", "true", std::string(1018, 'a'), 0, success},
      {"one byte too long", "true", std::string(1019, 'a'), 1,
       kStamp + "GAMESTART - RunProcess\\(\\) - command line of 1024 bytes is longer than 1023.\n" +
           "<<<GAME EXCUTE FAIL!>>>\n "},
  };
  // regex_match needs the whole log to fit the pattern, so a line left from the case before would
  // fail the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunProbe("probe", {"run", c.program, c.arguments}), c.exit_code);
    const std::string log = Log();
    EXPECT_TRUE(std::regex_match(log, std::regex(c.log))) << log;
  }
}

// A copy of sleep under a name of this test's own, so that no other
// program of the user can match.
class RunningProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "QzSleeper" + std::to_string(getpid()) + ".DMY";
    const std::filesystem::path program = dir_ / name_;
    std::filesystem::copy_file("/bin/sleep", program);
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait until the copy runs its own program file.
    for (int i = 0; i < 200 && !Running(name_); ++i) usleep(10000);
  }
  void TearDown() override {
    // The test keeps out both a failed fork and a child that Killed has reaped, as both leave -1
    // here. Passing -1 to kill would signal every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Running(const std::string& name) const {
    return IsProcessRunning(name.c_str(), folder_.path().c_str());
  }
  // Whether the copy was killed (it is reaped here).
  bool Killed() {
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      // WNOHANG makes this a poll, so a child that was not ended costs two seconds instead of
      // blocking until its sleep of 60 seconds is over.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once reaped, the process id may be given to another process, so TearDown must not use it
        // again.
        pid_ = -1;
        return WIFSIGNALED(status);
      }
      usleep(10000);
    }
    return false;
  }

  test_support::TempDir folder_{"process_functions_test"};
  std::filesystem::path dir_{folder_.path()};
  std::string name_;
  pid_t pid_ = -1;
};

TEST_F(RunningProgramTest, RunningCheckNeedsTheWholeNameInAnyCase) {
  const std::string pid = std::to_string(getpid());
  EXPECT_TRUE(Running("qzsleeper" + pid + ".dmy"));
  EXPECT_TRUE(Running("QZSLEEPER" + pid + ".DMY"));
  // One letter missing at the front, then one at the end: part of a name is enough for ending a
  // program but not for this check.
  EXPECT_FALSE(Running("zsleeper" + pid + ".dmy"));
  EXPECT_FALSE(Running("qzsleeper" + pid + ".dm"));
  // The launcher knows its folder lowered, with a trailing separator.
  const std::string lowered = platform::ascii_case::ToLower(folder_.path() + "/");
  EXPECT_TRUE(IsProcessRunning(name_.c_str(), lowered.c_str()));
}

TEST_F(RunningProgramTest, TerminationEndsTheFirstNameContainingTheText) {
  const char* folder = folder_.path().c_str();
  EXPECT_TRUE(TerminateProcessByName("no-such-program-here", folder));
  EXPECT_TRUE(TerminateProcessByName("", folder));  // matches nothing
  ASSERT_TRUE(Running(name_));

  // The text leaves out the leading "Qz" and is in lower case, so this passes only by a search
  // inside the name that ignores case.
  EXPECT_TRUE(TerminateProcessByName(("sleeper" + std::to_string(getpid()) + ".dmy").c_str(), folder));
  EXPECT_TRUE(Killed());
  EXPECT_FALSE(Running(name_));
}

// Another folder's program of the same name (another game folder's
// launcher) is neither seen nor ended, even where a file of that name lies.
TEST_F(RunningProgramTest, AProgramOfAnotherFolderIsNeitherSeenNorEnded) {
  test_support::TempDir other("process_functions_other");
  std::filesystem::copy_file("/bin/sleep", other / name_);
  // The empty folder stands for the current folder, which is not the one the copy was started
  // from.
  for (const std::string& folder : {other.path(), std::string()}) {
    SCOPED_TRACE("folder \"" + folder + "\"");
    EXPECT_FALSE(IsProcessRunning(name_.c_str(), folder.c_str()));
    EXPECT_TRUE(TerminateProcessByName(name_.c_str(), folder.c_str()));
  }
  // This waits the full two seconds, giving a wrongly sent signal time to show, and leaves the
  // child for TearDown.
  EXPECT_FALSE(Killed());
  EXPECT_TRUE(Running(name_));
}

}  // namespace
