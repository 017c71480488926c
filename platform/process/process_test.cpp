/*
 * Checks the splitting, searching, starting, listing and ending of programs against real files and
 * real processes. The text tests compare words and lines directly, while the process tests start a
 * helper that writes its pid, session, descriptors and arguments to the file named by an
 * environment variable. A test sets that variable before start(), waits for the report, and takes
 * the pid for its later checks from it, since start() returns none. Environment and current folder
 * belong to the whole test process, so guard objects change them for one scope.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/files/files.h"
#include "tests/support/temp_dir/temp_dir.h"

// POSIX leaves this declaration to the program; posix_spawn() below passes it on as the child's
// environment.
extern char** environ;

namespace platform::process {
namespace {

using test_support::ReadFile;
using test_support::ScopedChdir;
using test_support::TempDir;
using test_support::WriteFile;

// Must match the helper's file name in the folder of this test program, which find_program()
// searches first.
constexpr const char* kProbe = "quorvanel_process_probe";

TEST(SplitCommandLine, FollowsTheCRuntimeRule) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"launcher.dmy ", {"launcher.dmy"}},
      {"  a\tb  c ", {"a", "b", "c"}},
      {"\"two words\" x", {"two words", "x"}},
      {"a\"b c\"d", {"ab cd"}},                    // quotes group inside a word
      {"a \"\" b", {"a", "", "b"}},                // empty word
      {"\"a\"\"b\" c", {"a\"b", "c"}},             // "" inside quotes is a quote
      {"a\\\"b", {"a\"b"}},                        // 1 backslash + quote: literal quote
      {"a\\\\\"b c\"", {"a\\b c"}},                // 2 backslashes + quote: 1 backslash, quote delimits
      {"a\\\\\\\"b", {"a\\\"b"}},                  // 3: 1 backslash and a literal quote
      {"C:\\Game\\Quorvanel.bin -x", {"C:\\Game\\Quorvanel.bin", "-x"}},  // other backslashes literal
      {"\"C:\\Program Files\\\\\" next", {"C:\\Program Files\\", "next"}},
      {"\"unterminated  part", {"unterminated  part"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_command_line(c.line), c.words) << c.line;
}

// The launcher hands its arguments on as one text that is split again: every
// argument must come back unchanged.
TEST(JoinCommandLine, SplittingGivesTheWordsBack) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-id", "player", "/server:1"},
      {"two words"},
      {""},
      {"", "x", ""},
      {"say \"hi\""},
      {"C:\\Games\\"},  // trailing backslash before the closing quote
      {"C:\\Game Folder\\"},
      {"a\\\\\"b", "\\\\server\\share"},
      {"tab\there", "line\nfeed", "v\vtab"},
  };
  for (const auto& words : cases) {
    const std::string line = join_command_line(words);
    EXPECT_EQ(split_command_line(line), words) << line;
  }
}

TEST(JoinCommandLine, PlainWordsStayAsTheyAre) {
  // A trailing backslash is doubled only before a closing quote. This word holds no blank or
  // quote, so it is written bare and its one backslash stays single.
  EXPECT_EQ(join_command_line({"-id", "player", "C:\\x\\"}), "-id player C:\\x\\");
  EXPECT_EQ(join_command_line({}), "");
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  // Only the pointer NAME is kept, so the name must outlive the object; the callers pass literals.
  // The old value is copied before setenv(), which may invalidate what getenv() returned.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable was not set at all, which the destructor restores by unsetting it; a
  // variable set to an empty text gets that text back.
  std::optional<std::string> previous_;
};

std::string own_folder() { return std::filesystem::path(files::module_path()).parent_path().string(); }

// An executable file that is removed again at the end of the test.
class ScopedProgram {
 public:
  // The search looks only at file type and permission, so the content is never run here; a MODE
  // without execute bits makes a file that must be passed over.
  explicit ScopedProgram(std::string path, mode_t mode = 0755) : path_(std::move(path)) {
    WriteFile(path_, "#!/bin/sh\n", mode);
  }
  ~ScopedProgram() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(FindProgram, SearchesOwnFolderThenCurrentFolderThenPath) {
  TempDir current, path1, path2;
  // The pid keeps the name from matching a file that happens to lie in one of the searched
  // folders.
  const std::string name = "qv-find-" + std::to_string(getpid());
  // The doubled colon puts an empty entry between the two folders, which the search must skip and
  // still reach the second.
  ScopedEnv path("PATH", path1.path() + "::" + path2.path());
  ScopedChdir in(current.path());

  ScopedProgram not_executable(path1 / name, 0644);
  ScopedProgram in_path(path2 / name);
  EXPECT_EQ(find_program(name), in_path.path()) << "a file that cannot run is passed over";
  ScopedProgram in_current(current / name);
  // The current folder is searched as ".", so the result is a relative path, good only while the
  // current folder stays the same.
  EXPECT_EQ(find_program(name), "./" + name);

  // The probe sits beside this test program: it wins over both.
  ScopedProgram probe_in_current(current / kProbe);
  ScopedProgram probe_in_path(path1 / kProbe);
  const std::string own_probe = own_folder() + "/" + kProbe;
  EXPECT_EQ(find_program(kProbe), own_probe);
  EXPECT_EQ(find_program("Quorvanel_Process_PROBE"), own_probe) << "letter case ignored";

  ScopedProgram with_extension(path2 / "tool.dmy");
  EXPECT_EQ(find_program("tool.dmy"), with_extension.path());
  // Only "tool.dmy" exists, and no extension is tried for a bare "tool".
  EXPECT_EQ(find_program("tool"), "");

  std::filesystem::create_directory(current / "Sub");
  ScopedProgram nested(current / "Sub/Tool");
  EXPECT_EQ(find_program(".\\sub\\tool"), "./Sub/Tool") << "a name with a separator is a path";
  // The name exists in the current folder and in the second PATH folder but not in Sub, so a hit
  // would mean that the separator was ignored.
  EXPECT_EQ(find_program("sub/" + name), "") << "and is not looked for along PATH";
  EXPECT_EQ(find_program(""), "");
}

// What the probe recorded: its pid, session, inherited descriptors, argv.
struct ProbeReport {
  pid_t pid = 0;
  pid_t sid = 0;
  std::string fds;
  std::vector<std::string> argv;
};

std::optional<ProbeReport> wait_for_report(const std::string& path) {
  // Up to 1000 rounds of 10 ms, about ten seconds. The probe renames its finished file into place,
  // so once the path exists the report is complete.
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!std::filesystem::exists(path)) return std::nullopt;
  std::istringstream in(ReadFile(path));
  ProbeReport report;
  std::string key, line;
  in >> key >> report.pid >> key >> report.sid >> key;
  // The third key read was "fds", so the rest of that line follows with its leading blank, as in "
  // 0 1 2". Each further line is one argument, so an argument holding a line feed would come back
  // as two.
  std::getline(in, report.fds);
  while (std::getline(in, line)) report.argv.push_back(line);
  return report;
}

// Signal 0 still succeeds on a zombie, so each round reaps before it asks. Gives up after 500
// rounds of 10 ms, about five seconds.
bool gone(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    reap_children();
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Start, RunsTheProgramDetachedWithSplitArguments) {
  TempDir dir;
  ScopedEnv out("QV_PROBE_OUT", dir / "report");
  int leaked[2];
  ASSERT_EQ(pipe(leaked), 0);  // inheritable descriptors the child must not get

  std::string error;
  // Without the C++ escapes the last word is a, three backslashes, a quote and b, which splits to
  // one backslash and a literal quote. The odd letter case must still find the probe, yet reach it
  // unchanged as argv[0].
  ASSERT_TRUE(start("Quorvanel_Process_Probe first \"two words\" a\\\\\\\"b ", &error)) << error;
  std::optional<ProbeReport> report = wait_for_report(dir / "report");
  close(leaked[0]);
  close(leaked[1]);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->argv, (std::vector<std::string>{"Quorvanel_Process_Probe", "first", "two words", "a\\\"b"}));
  EXPECT_EQ(report->fds, " 0 1 2");
  EXPECT_EQ(report->sid, report->pid) << "the program leads its own session";
  EXPECT_TRUE(gone(report->pid)) << "a finished child is collected";
}

TEST(Start, ReportsWhyItFailed) {
  TempDir dir;
  WriteFile(dir / "plain", "not a program", 0644);
  std::string error;
  EXPECT_FALSE(start("  ", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(start("qv-no-such-program arg", &error));
  EXPECT_NE(error.find("qv-no-such-program"), std::string::npos) << error;
  EXPECT_FALSE(start(dir / "plain", &error));
  // A folder has execute permission too, but is not a regular file.
  EXPECT_FALSE(start(dir.path(), &error));
}

std::optional<RunningProgram> find_running(pid_t pid) {
  for (const RunningProgram& program : list_running()) {
    if (program.pid == pid) return program;
  }
  return std::nullopt;
}

TEST(Running, ListsAndKillsAStartedProgramWhoseFileIsGone) {
  TempDir dir;
  // Longer than the 15 characters to which the kernel cuts a process's "comm" name, so a listing
  // based on that would fail here.
  const std::string copy = dir / "renamed-probe-with-a-long-name";
  ASSERT_TRUE(files::copy_file(own_folder() + "/" + kProbe, copy, false));
  ScopedEnv out("QV_PROBE_OUT", dir / "report");
  // The probe sleeps after writing its report, so it is still running for the checks; a start()
  // that waited for its end would take 30 seconds and break the limit of ten.
  ScopedEnv sleep("QV_PROBE_SLEEP", "30");
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(start("\"" + copy + "\""));
  std::optional<ProbeReport> report = wait_for_report(dir / "report");
  ASSERT_TRUE(report);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10)) << "start must not wait";
  std::filesystem::remove(copy);

  std::optional<RunningProgram> listed = find_running(report->pid);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->exe_name, "renamed-probe-with-a-long-name") << "full name, without \" (deleted)\"";
  EXPECT_TRUE(find_running(getpid())) << "the caller itself is listed";

  // With no inode given, only the name is compared, and it alone must stop the signal.
  EXPECT_FALSE(kill_process(RunningProgram{report->pid, "other-program"}));
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(find_running(report->pid)) << "a pid running another program is not hit";

  // The listing was made after the file was removed, yet its device and inode still match, because
  // stat() through the /proc link reaches the deleted file.
  EXPECT_TRUE(kill_process(*listed));
  EXPECT_TRUE(gone(report->pid));
  EXPECT_FALSE(find_running(report->pid));
}

// A program runs from a path when it runs that very file, or a file that lay
// in that path's folder; a copy of the same name elsewhere does not count.
TEST(Running, RunsFromItsOwnFileOrFolderOnly) {
  TempDir dir, elsewhere;
  const std::string program = dir / "probe-runs-from";
  ASSERT_TRUE(files::copy_file(own_folder() + "/" + kProbe, program, false));
  ScopedEnv out("QV_PROBE_OUT", dir / "report");
  ScopedEnv sleep("QV_PROBE_SLEEP", "30");
  ASSERT_TRUE(start("\"" + program + "\""));
  std::optional<ProbeReport> report = wait_for_report(dir / "report");
  ASSERT_TRUE(report);
  std::optional<RunningProgram> listed = find_running(report->pid);
  ASSERT_TRUE(listed);
  // The kernel reports the resolved path, so this equality needs a temporary folder whose path
  // holds no symbolic link.
  EXPECT_EQ(listed->exe_path, program);

  ASSERT_TRUE(files::copy_file(program, elsewhere / "probe-runs-from", false));
  // A hard link shares the inode, while the copy above has its own; only the link counts as the
  // same file.
  std::filesystem::create_hard_link(program, elsewhere / "linked");
  WriteFile(dir / "beside", "");
  const struct {
    const char* what;
    std::string path;
    bool runs;
  } cases[] = {
      {"its own file", program, true},
      {"its own file, relative", "probe-runs-from", true},
      {"another file of its folder", dir / "beside", true},
      {"a name its folder does not hold", dir / "launcher.dmy", true},
      {"its own file linked into another folder", elsewhere / "linked", true},
      {"a copy of the same name in another folder", elsewhere / "probe-runs-from", false},
      {"another folder", elsewhere / "launcher.dmy", false},
  };
  {
    ScopedChdir in_dir(dir.path());
    for (const auto& c : cases) EXPECT_EQ(runs_from(*listed, c.path), c.runs) << c.what;
  }
  // Pid and name are right, but the inode is 0, so the answer is false before any path is looked
  // at.
  EXPECT_FALSE(runs_from(RunningProgram{report->pid, "probe-runs-from"}, program)) << "an unknown file";

  // Its file replaced under it (as a copy onto a running dummy does), the
  // program still runs from its folder, and still runs its old file.
  ASSERT_TRUE(files::copy_file(elsewhere / "probe-runs-from", program, false));
  listed = find_running(report->pid);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->exe_path, program);
  // The path now names a new file, so this holds through the folder alone; the link in the other
  // folder holds through the old inode alone, and the copy there has neither.
  EXPECT_TRUE(runs_from(*listed, program));
  EXPECT_TRUE(runs_from(*listed, elsewhere / "linked"));
  EXPECT_FALSE(runs_from(*listed, elsewhere / "probe-runs-from"));
  EXPECT_TRUE(kill_process(*listed));
  EXPECT_TRUE(gone(report->pid));
}

TEST(Running, SkipsZombies) {
  char arg0[] = "true";
  char* argv[] = {arg0, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ), 0);
  siginfo_t info{};
  // WNOWAIT waits for the exit but leaves the child uncollected, so it stays a zombie for the
  // checks below.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // a zombie now
  EXPECT_FALSE(find_running(pid));
  reap_children();
  // Had reap_children() taken this child, waitpid() would return -1 instead of the pid.
  EXPECT_EQ(waitpid(pid, nullptr, 0), pid) << "a child started elsewhere is left to its owner";
}

}  // namespace
}  // namespace platform::process
