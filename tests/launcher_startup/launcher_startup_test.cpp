// The launcher's two-stage start-up, run for real: the launcher program is
// copied into a temporary folder and started there, with a registry store of
// its own. Message boxes either go to standard error (no display) or appear
// on a private X server where xdotool answers them.
//
// Programs held running use names of this test's own, so that no other
// test's launcher sees them as its running dummy.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "quorvanel_version.h"
#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"

namespace fs = std::filesystem;
using test_support::ReadFile;
using namespace std::chrono_literals;

namespace {

const std::string kStamp = "[0-9]{8}-[0-9]{2}:[0-9]{2}:[0-9]{2} ";
const std::string kStartLines = kStamp + "\\*{18} INSTALL STARTING : _LF \\*{24}\n" + kStamp +
                                "VERSION URL = https://.+/version/\n" + kStamp + "Ver - version\n" +
                                kStamp + "Reg - Software\\\\Derumo\\\\Quorvanel_LF\n";
const std::string kDummyLines = kStamp + ">>>>>>>>>>>>>> START DUMMY-PROCESS \n" + kStartLines;
// RunProcess's records up to the start of the program, then the records it
// writes after the start, one per writer call.
const std::string kRunProcessBeforeStart =
    kStamp + "GAMESTART - RunProcess\\(\\) - Buffer copy done.\n" + kStamp +
    "GAMESTART - RunProcess\\(\\) - process info buffer clear\n";
const std::vector<std::string> kRunProcessAfterStart = {
    "<<<GAME EXCUTE SUCCESS!>>>\n ",
    kStamp + "GAMESTART - RunProcess\\(\\) - process creation done.\n",
    kStamp + "GAMESTART - RunProcess\\(\\) - process close handles.\n"};
// The dummy's records, one per writer call.
const std::vector<std::string> kDummyRecords = {
    kStamp + ">>>>>>>>>>>>>> START DUMMY-PROCESS \n",
    kStamp + "\\*{18} INSTALL STARTING : _LF \\*{24}\n",
    kStamp + "VERSION URL = https://.+/version/\n",
    kStamp + "Ver - version\n",
    kStamp + "Reg - Software\\\\Derumo\\\\Quorvanel_LF\n"};
const std::string kNoDisplay =
    "Quorvanel Launcher: The launcher window cannot open: no display (DISPLAY is not set or its X server does "
    "not answer).\n";
const std::string kWarning = "Quorvanel Launcher: 게임 클라이언트 구동에 필요한 정보가 존재하지않습니다.\n";


bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// Every order in which A and B can reach the log: each side's records stay
// in their order and whole, the two sides interleave record by record.
void Interleavings(const std::vector<std::string>& a, std::size_t i, const std::vector<std::string>& b,
                   std::size_t j, const std::string& so_far, std::vector<std::string>& out) {
  if (i == a.size() && j == b.size()) {
    out.push_back(so_far);
    return;
  }
  if (i < a.size()) Interleavings(a, i + 1, b, j, so_far + a[i], out);
  if (j < b.size()) Interleavings(a, i, b, j + 1, so_far + b[j], out);
}

// The log of a first stage that started its dummy, after PREFIX: the first
// stage's records up to the start, then its last records and the dummy's
// appended records in either order, as the two processes write at once.
bool MatchesStartedDummy(const std::string& text, const std::string& prefix) {
  std::vector<std::string> orders;
  Interleavings(kRunProcessAfterStart, 0, kDummyRecords, 0, "", orders);
  for (const std::string& order : orders) {
    if (Matches(text, prefix + kRunProcessBeforeStart + order)) return true;
  }
  return false;
}

std::string LauncherBinary() {
  const char* bin = std::getenv("QUORVANEL_BIN_DIR");
  return bin ? std::string(bin) + "/launcher" : LAUNCHER_BINARY;
}

class LauncherStartupTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t pid : RunningFrom(root_)) kill(pid, SIGKILL);
  }

  // A copy of the launcher program at ROOT_/RELATIVE.
  fs::path Install(const std::string& relative) {
    const fs::path program = root_ / relative;
    fs::create_directories(program.parent_path());
    fs::copy_file(LauncherBinary(), program);
    return program;
  }

  // A program name no other test uses.
  std::string UniqueName(const std::string& suffix = "") const {
    return "qlstart" + std::to_string(getpid()) + suffix;
  }

  struct Result {
    int exit_code;
    std::string output;   // standard output and error
  };

  // Runs PROGRAM in its own folder with ARGS. DISPLAY_NAME empty: no
  // display. HOLD_MS: how long a dummy process stays (0: it ends at once).
  test_support::Child Start(const fs::path& program, const std::vector<std::string>& args,
                            const std::string& display_name = "", int hold_ms = 0) {
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    output_ = program.string() + "." + std::to_string(++runs_) + ".out";
    return test_support::Spawn(argv,
                               {{"DISPLAY", display_name},
                                {"WAYLAND_DISPLAY", ""},
                                {"QUORVANEL_VERSION_URL", ""},
                                {"QUORVANEL_TEST_DUMMY_WAIT_MS", hold_ms ? std::to_string(hold_ms) : ""}},
                               output_, program.parent_path().string());
  }

  Result Finish(const test_support::Child& child) {
    const int code = test_support::Wait(child, 30s);
    return {code, ReadFile(output_)};
  }

  Result Run(const fs::path& program, const std::vector<std::string>& args, int hold_ms = 0) {
    return Finish(Start(program, args, "", hold_ms));
  }

  // Processes whose program file lies below FOLDER.
  static std::vector<pid_t> RunningFrom(const fs::path& folder) {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string exe = fs::read_symlink(entry.path() / "exe", error).string();
      if (error || exe.rfind(folder.string() + "/", 0) != 0) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string pid, comm, state;
      stat >> pid >> comm >> state;
      if (state != "Z") pids.push_back(std::stoi(name));
    }
    return pids;
  }

  // Waits until FOLDER has exactly COUNT running programs; their pids.
  static std::vector<pid_t> WaitForRunning(const fs::path& folder, std::size_t count,
                                           std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<pid_t> pids = RunningFrom(folder);
    while (pids.size() != count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      pids = RunningFrom(folder);
    }
    return pids;
  }

  // Waits until the log at LOG passes DONE; the log's text.
  template <typename Predicate>
  static std::string WaitForLog(const fs::path& log, Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string text = ReadFile(log);
    while (!done(text) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      text = ReadFile(log);
    }
    return text;
  }
  static std::string WaitForLog(const fs::path& log, const std::string& pattern) {
    return WaitForLog(log, [&](const std::string& text) { return Matches(text, pattern); });
  }
  // Waits until the log at LOG shows PREFIX and a first stage that started
  // its dummy; the log's text.
  static std::string WaitForStartedDummy(const fs::path& log, const std::string& prefix) {
    return WaitForLog(log, [&](const std::string& text) { return MatchesStartedDummy(text, prefix); });
  }

  static std::string CommandLine(pid_t pid) { return ReadFile("/proc/" + std::to_string(pid) + "/cmdline"); }

  test_support::TempRegistry registry_;
  test_support::TempDir folder_{"launcher_startup_test"};
  fs::path root_{folder_.path()};
  std::string output_;
  int runs_ = 0;
};

TEST_F(LauncherStartupTest, FirstStageStartsItsDummyCopyThatAppendsToTheLog) {
  // A name of this test's own: a "launcher.dmy" running anywhere on the
  // machine (a demo's window) would make the first stage ask about it.
  const std::string name = UniqueName();
  const fs::path program = Install(name);
  const fs::path dummy = root_ / (name + ".dmy");
  std::ofstream(root_ / "update.log") << "from an earlier run\n";
  // A read-only dummy file of an earlier run is replaced all the same.
  std::ofstream(dummy) << "old copy";
  fs::permissions(dummy, fs::perms::owner_read | fs::perms::group_read);

  const Result first = Run(program, {});
  EXPECT_EQ(first.exit_code, 0) << first.output;
  EXPECT_EQ(ReadFile(dummy), ReadFile(program));
  EXPECT_TRUE(fs::status(dummy).permissions() == fs::status(program).permissions());

  // The first stage truncated the log; the dummy appended and ended by itself.
  const std::string log = WaitForStartedDummy(root_ / "update.log", kStartLines);
  EXPECT_TRUE(MatchesStartedDummy(log, kStartLines)) << log;
  EXPECT_TRUE(WaitForRunning(root_, 0).empty());
  EXPECT_TRUE(fs::exists(dummy));   // left for the next start
}

TEST_F(LauncherStartupTest, DummyReceivesTheSameArguments) {
  struct Case {
    std::string folder;
    std::string name;            // as installed
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"plain", UniqueName("a"), {}},
      {"plain-args", UniqueName("b"), {"-id", "player", "two words", "C:\\Game Folder\\"}},
      // Capitals give a lower-case dummy name beside the program.
      {"Game Folder", UniqueName("C.EXE"), {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + "/" + c.name);
    const fs::path program = Install(c.folder + "/" + c.name);
    const Result first = Run(program, c.args, 60000);
    EXPECT_EQ(first.exit_code, 0) << first.output;

    const std::vector<pid_t> dummy = WaitForRunning(program.parent_path(), 1);
    ASSERT_EQ(dummy.size(), 1u);
    std::string lowered = c.name;
    for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string dummy_name = fs::path(lowered).stem().string() + ".dmy";
    EXPECT_TRUE(fs::exists(program.parent_path() / dummy_name));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(dummy[0]) + "/exe"), program.parent_path() / dummy_name);

    // argv[0] is the bare dummy name as the command line gave it, then the
    // arguments unchanged (no arguments: the line was the name and a blank).
    std::string expected = dummy_name + '\0';
    for (const std::string& arg : c.args) expected += arg + '\0';
    EXPECT_EQ(CommandLine(dummy[0]), expected);
    kill(dummy[0], SIGKILL);
  }
}

// Asking for help or the version prints it and starts nothing, not even the
// update log; the same words beside others are arguments for the game.
TEST_F(LauncherStartupTest, HelpPrintsTheUsageAndStartsNothing) {
  struct Row {
    std::string option, output;
  };
  for (const Row& row : {Row{"--help", "Usage: launcher [ARGUMENT...]\n"}, Row{"-h", "Usage: launcher ["},
                         Row{"--version", "launcher " QUORVANEL_VERSION "\n"}}) {
    SCOPED_TRACE(row.option);
    const fs::path program = Install(row.option + "/launcher");
    std::ofstream(program.parent_path() / "update.log") << "from an earlier run\n";
    const Result help = Run(program, {row.option});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.output.rfind(row.output, 0), 0u) << help.output;
    if (row.option != "--version") {
      EXPECT_NE(help.output.find("QUORVANEL_VERSION_URL"), std::string::npos) << help.output;
    }
    EXPECT_EQ(ReadFile(program.parent_path() / "update.log"), "from an earlier run\n");
    EXPECT_FALSE(fs::exists(program.parent_path() / "launcher.dmy"));
  }

  const fs::path program = Install("game/" + UniqueName());
  const Result first = Run(program, {"-h", "--help"}, 60000);
  EXPECT_EQ(first.exit_code, 0) << first.output;
  EXPECT_EQ(first.output, "");
  const std::vector<pid_t> dummy = WaitForRunning(program.parent_path(), 1);
  ASSERT_EQ(dummy.size(), 1u);
  EXPECT_EQ(CommandLine(dummy[0]), UniqueName() + ".dmy" + '\0' + "-h" + '\0' + "--help" + '\0');
  kill(dummy[0], SIGKILL);
}

TEST_F(LauncherStartupTest, FolderNamedDmyMakesTheFirstStageAppend) {
  const fs::path program = Install("game.dmy/" + UniqueName());
  const fs::path log = program.parent_path() / "update.log";
  std::ofstream(log) << "from an earlier run\n";

  const Result first = Run(program, {});
  EXPECT_EQ(first.exit_code, 0) << first.output;
  // Still a first stage: it copies and starts its dummy.
  const std::string prefix = "from an earlier run\n" + kDummyLines;
  const std::string text = WaitForStartedDummy(log, prefix);
  EXPECT_TRUE(MatchesStartedDummy(text, prefix)) << text;
}

TEST_F(LauncherStartupTest, DummyStartedDirectlyAppendsAndStartsNothing) {
  const fs::path program = Install(UniqueName(".DMY"));
  std::ofstream(root_ / "update.log") << "from an earlier run\n";

  const Result dummy = Run(program, {"-x"});
  EXPECT_EQ(dummy.exit_code, 0) << dummy.output;
  EXPECT_TRUE(Matches(ReadFile(root_ / "update.log"), "from an earlier run\n" + kDummyLines));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 3);  // program, log, output
}

TEST_F(LauncherStartupTest, OverlongInputIsRefusedNotCut) {
  // "<name>.dmy", one blank and the arguments must fit 1023 bytes.
  const std::string name = UniqueName();
  const std::size_t room = 1023 - (name.size() + 5);
  struct Case {
    const char* what;
    std::string argument;
    bool starts;
    std::string log;
    std::string boxes;
  };
  const Case cases[] = {
      {"longest command line", std::string(room, 'a'), true, "", ""},   // the log of a started dummy
      {"command line one byte too long", std::string(room + 1, 'a'), false,
       kStartLines + kStamp + "GAMESTART - RunProcess\\(\\) - command line of 1024 bytes is longer than 1023.\n" +
           "<<<GAME EXCUTE FAIL!>>>\n ",
       "Quorvanel Launcher: 런쳐 구동에 실패하였습니다.\n" + kWarning},
      {"arguments too long", std::string(16384, 'a'), false,
       kStartLines + kStamp + "Launcher arguments of 16384 bytes are longer than 16383.\n", kWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = root_ / c.what;
    const fs::path program = Install(std::string(c.what) + "/" + name);
    const Result first = Run(program, {c.argument});
    EXPECT_EQ(first.exit_code, 0);
    if (c.starts) {
      const std::string log = WaitForStartedDummy(folder / "update.log", kStartLines);
      EXPECT_TRUE(MatchesStartedDummy(log, kStartLines)) << log.substr(0, 2000);
      // The dummy writes to the first stage's output: with no display its
      // window cannot open, it says so and ends.
      EXPECT_TRUE(WaitForRunning(folder, 0).empty());
      EXPECT_EQ(ReadFile(output_), kNoDisplay);
    } else {
      EXPECT_EQ(first.output, c.boxes);
      const std::string log = WaitForLog(folder / "update.log", c.log);
      EXPECT_TRUE(Matches(log, c.log)) << log.substr(0, 2000);
    }
    // A refused start leaves no dummy file: the process ends normally and its
    // destructor deletes the copy from its current folder.
    EXPECT_EQ(fs::exists(folder / (name + ".dmy")), c.starts);
  }
}

// Two game folders with the same launcher: neither folder's first stage sees
// the other's dummy, and ending a dummy ends this folder's only (the other
// folder's dummy comes first on the machine, so a match by name alone would
// end that one).
TEST_F(LauncherStartupTest, TwoInstallsNeitherSeeNorEndEachOthersLauncher) {
  test_support::PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::string name = UniqueName();
  const fs::path other = Install("other/" + name);
  const fs::path program = Install("game/" + name);

  const Result other_start = Run(other, {"-other"}, 60000);
  ASSERT_EQ(other_start.exit_code, 0) << other_start.output;
  const std::vector<pid_t> other_dummy = WaitForRunning(other.parent_path(), 1);
  ASSERT_EQ(other_dummy.size(), 1u);
  // Not asked about the other folder's dummy: this folder's starts.
  const Result first = Run(program, {"-first"}, 60000);
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.output, "");
  const std::vector<pid_t> dummy = WaitForRunning(program.parent_path(), 1);
  ASSERT_EQ(dummy.size(), 1u);

  // Asked about this folder's dummy; Yes ends it, and only it.
  const test_support::Child second = Start(program, {"-second"}, x.display(), 60000);
  EXPECT_FALSE(x.AnswerWindow("Quorvanel Launcher", "Return").empty());
  const Result result = Finish(second);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::vector<pid_t> running = WaitForRunning(program.parent_path(), 1);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_NE(running[0], dummy[0]);
  EXPECT_EQ(CommandLine(running[0]), name + ".dmy" + '\0' + "-second" + '\0');
  EXPECT_EQ(RunningFrom(other.parent_path()), other_dummy);
}

// A running dummy (held by the test hook) and a second start against it.
class RunningDummyTest : public LauncherStartupTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    program_ = Install(UniqueName());
    const Result first = Run(program_, {"-first"}, 60000);
    ASSERT_EQ(first.exit_code, 0) << first.output;
    const std::vector<pid_t> running = WaitForRunning(root_, 1);
    ASSERT_EQ(running.size(), 1u);
    dummy_ = running[0];
    // The dummy's records must be in the log before the second start
    // truncates it, or they would land in the second start's log.
    const std::string log = WaitForStartedDummy(root_ / "update.log", kStartLines);
    ASSERT_TRUE(MatchesStartedDummy(log, kStartLines)) << log;
  }

  test_support::PrivateXServer x_;
  fs::path program_;
  pid_t dummy_ = -1;
};

TEST_F(RunningDummyTest, AnsweredYesEndsTheRunningDummyAndStartsANewOne) {
  const auto started = std::chrono::steady_clock::now();
  const test_support::Child second = Start(program_, {"-second"}, x_.display(), 60000);
  EXPECT_FALSE(x_.AnswerWindow("Quorvanel Launcher", "Return").empty());   // Yes is the default
  const Result result = Finish(second);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);   // it waited for the old one to end

  const std::vector<pid_t> running = WaitForRunning(root_, 1);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_NE(running[0], dummy_);
  EXPECT_EQ(CommandLine(running[0]), UniqueName() + ".dmy" + '\0' + "-second" + '\0');
  const std::string log = WaitForStartedDummy(root_ / "update.log", kStartLines);
  EXPECT_TRUE(MatchesStartedDummy(log, kStartLines)) << log;
}

// Without a display nothing is asked: the no-display message is all the user
// gets, and the running dummy stays.
TEST_F(RunningDummyTest, WithoutADisplayOnlyTheNoDisplayMessageIsShown) {
  const Result second = Run(program_, {"-second"}, 60000);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.output, kNoDisplay);
  EXPECT_EQ(RunningFrom(root_), std::vector<pid_t>{dummy_});
  EXPECT_TRUE(Matches(ReadFile(root_ / "update.log"), kStartLines)) << ReadFile(root_ / "update.log");
}

TEST_F(RunningDummyTest, AnsweredNoStartsNothing) {
  const test_support::Child second = Start(program_, {"-second"}, x_.display(), 60000);
  const std::string question = x_.AnswerWindow("Quorvanel Launcher", "Escape");
  EXPECT_FALSE(question.empty());
  // Then the warning that the start-up cannot go on.
  EXPECT_FALSE(x_.AnswerWindow("Quorvanel Launcher", "Return", question).empty());
  const Result result = Finish(second);
  EXPECT_EQ(result.exit_code, 0) << result.output;

  EXPECT_EQ(RunningFrom(root_), std::vector<pid_t>{dummy_});
  EXPECT_TRUE(Matches(ReadFile(root_ / "update.log"), kStartLines)) << ReadFile(root_ / "update.log");
  EXPECT_TRUE(fs::exists(root_ / (UniqueName() + ".dmy")));   // the running dummy's file stays
}

}  // namespace
