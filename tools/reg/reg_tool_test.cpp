// Runs the built quorvanel-reg against a temporary store: add, query and
// delete, the not-found exit code, bad usage, and a store that cannot be
// written or is held by another program.
#include "platform/registry/registry.h"
#include "quorvanel_version.h"
#include "tests/support/own_folder/own_folder.h"
#include "tests/support/read_only_folder/read_only_folder.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// Runs the built command as a child process and compares its exit code, standard output and
// standard error with what is expected. Child runs go through run_reg, which hands back an
// Outcome; run_steps feeds it a table of argument lists, in order, because the steps share one
// store and build on what earlier ones left there. The fixture gives every test its own
// TempRegistry, and some tests also reach that store directly, through the registry library or as
// a plain file. The child gets this process's environment through environ.
extern char** environ;

namespace {

// The exit code stays -1 when a pipe or the spawn fails, or when the child ends by a signal. No
// table expects -1, so such a run can't pass for a real exit.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Starts the program with its output on two pipes, drains both until they close, then reaps the
// child. The arguments go straight to the program without a shell, so backslashes, percent signs
// and empty strings arrive unchanged.
Outcome run_reg(const std::vector<std::string>& args) {
  const char* bin_dir = std::getenv("QUORVANEL_BIN_DIR");
  const std::string program = std::string(bin_dir ? bin_dir : "build/bin") + "/quorvanel-reg";
  // argv only borrows the characters of program and args, which both outlive the spawn call. The
  // const_cast is there because posix_spawn takes pointers to non-const char.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the write ends. While one is open, the read end never
  // reports end of file and the loop below would go on until its time-out.
  close(out[1]);
  close(err[1]);
  Outcome result;
  // Both pipes are polled together. Reading one to its end first could hang when the child fills
  // the other pipe and blocks on it.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  // The 10 s limit applies to each wait, not to the whole run: it restarts whenever output arrives
  // or a pipe closes. On a time-out or a poll error the loop ends with what has been read so far.
  while (spawned == 0 && open_fds > 0 && poll(fds, 2, 10000) > 0) {
    for (int i = 0; i < 2; ++i) {
      // A writer that closes without leftover data may raise POLLHUP alone, so that counts as
      // readable too; the read then returns 0 and retires the pipe.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, got);
      } else {
        // poll skips entries with a negative descriptor. The real one is still in out[0] or
        // err[0], to be closed after the loop.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  // Without a successful spawn pid is no child's number, so waitpid is not called. WIFEXITED
  // leaves out children killed by a signal, whose status holds no exit code.
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  return result;
}

constexpr const char* kKey = "HKCU\\Software\\Derumo\\Quorvanel_LF";
constexpr const char* kDone = "The operation completed successfully.\n";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";

// GoogleTest builds a new fixture object for each test, so no test sees values another one stored.
class RegTool : public ::testing::Test {
 protected:
  test_support::TempRegistry registry_;
};

// Rows are filled by position, so a new field belongs at the end with a default, as contains has;
// otherwise the existing rows shift.
struct Step {
  std::vector<std::string> args;
  int exit_code;
  std::string out;  // exact standard output
  std::string err;  // exact standard error, or with CONTAINS a part of it
  bool contains = false;
};

// Uses EXPECT rather than ASSERT, so a failed step doesn't stop the ones after it. Later failures
// may then merely follow from the first, which is the one to look at.
void run_steps(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    std::string shown;
    for (const std::string& arg : step.args) shown += arg + " ";
    const Outcome run = run_reg(step.args);
    EXPECT_EQ(run.exit_code, step.exit_code) << shown << "\n" << run.err;
    EXPECT_EQ(run.out, step.out) << shown;
    if (step.contains) {
      EXPECT_NE(run.err.find(step.err), std::string::npos) << shown << "\n" << run.err;
      // The first newline must be the last character: "abc\n" has it at 3, and its size less one
      // is 3. Empty text would pass here, as both sides become npos, so the search above has to
      // catch it.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    } else {
      EXPECT_EQ(run.err, step.err) << shown;
    }
  }
}

TEST_F(RegTool, AddQueryDelete) {
  // A query before any store exists finds nothing and makes no store.
  EXPECT_EQ(run_reg({"query", kKey}).err, kNotFound);
  EXPECT_NE(access(registry_.path().c_str(), F_OK), 0) << "a query created the store";

  // Order matters: the full query lists the values in the order they were added, and the later
  // rows overwrite and delete Width. Numbers come back in hex, so 1024 shows as 0x400 and 800 as
  // 0x320, and the trailing separator of List is gone. Key names are shown as stored even when
  // asked for in another case, while a query by value name shows the name as typed, here "width".
  // Deleting the parent key Derumo takes kKey with it.
  run_steps({
      {{"add", kKey, "/v", "UpdateVersion", "/t", "REG_SZ", "/d", "1.0.5", "/f"}, 0, kDone, ""},
      {{"add", kKey, "/v", "Width", "/t", "reg_dword", "/d", "1024", "/f"}, 0, kDone, ""},
      {{"ADD", kKey, "-V", "Quality", "/T", "REG_DWORD", "/D", "0x64", "/F"}, 0, kDone, ""},
      {{"add", kKey, "/v", "Big", "/t", "REG_QWORD", "/d", "0x100000000", "/f"}, 0, kDone, ""},
      {{"add", kKey, "/v", "List", "/t", "REG_MULTI_SZ", "/d", "a\\0한글\\0", "/f"}, 0, kDone, ""},
      {{"add", kKey, "/v", "Blob", "/t", "REG_BINARY", "/d", "00ff10Ab", "/f"}, 0, kDone, ""},
      {{"add", kKey, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%HOME%\\x", "/f"}, 0, kDone, ""},
      {{"add", kKey, "/ve", "/d", "default", "/f"}, 0, kDone, ""},
      {{"add", kKey, "/v", "Nothing", "/t", "REG_NONE", "/f"}, 0, kDone, ""},
      {{"query", "hkey_current_user\\SOFTWARE\\derumo\\quorvanel_lf"},
       0,
       "HKEY_CURRENT_USER\\Software\\Derumo\\Quorvanel_LF\n"
       "    UpdateVersion    REG_SZ    1.0.5\n"
       "    Width    REG_DWORD    0x400\n"
       "    Quality    REG_DWORD    0x64\n"
       "    Big    REG_QWORD    0x100000000\n"
       "    List    REG_MULTI_SZ    a\\0한글\n"
       "    Blob    REG_BINARY    00FF10AB\n"
       "    Path    REG_EXPAND_SZ    %HOME%\\x\n"
       "    (Default)    REG_SZ    default\n"
       "    Nothing    REG_NONE    \n",
       ""},
      {{"query", kKey, "/v", "Width"},
       0,
       "HKEY_CURRENT_USER\\Software\\Derumo\\Quorvanel_LF\n    Width    REG_DWORD    0x400\n",
       ""},
      // Overwriting needs /f.
      {{"add", kKey, "/v", "Width", "/t", "REG_DWORD", "/d", "800"},
       1, "", "ERROR: The value exists; add /f to overwrite it.\n"},
      {{"add", kKey, "/v", "Width", "/t", "REG_DWORD", "/d", "800", "/f"}, 0, kDone, ""},
      {{"query", kKey, "/v", "width"},
       0,
       "HKEY_CURRENT_USER\\Software\\Derumo\\Quorvanel_LF\n    width    REG_DWORD    0x320\n",
       ""},
      {{"delete", kKey, "/v", "WIDTH", "/f"}, 0, kDone, ""},
      {{"query", kKey, "/v", "Width"}, 1, "", kNotFound},
      {{"delete", kKey, "/v", "Width", "/f"}, 1, "", kNotFound},
      {{"delete", "HKCU\\Software\\Derumo", "/f"}, 0, kDone, ""},
      {{"query", kKey}, 1, "", kNotFound},
      {{"delete", kKey, "/f"}, 1, "", kNotFound},
      {{"query", "HKCU\\Software\\Nowhere", "/v", "x"}, 1, "", kNotFound},
  });
  // A query of a missing key does not create it.
  platform::registry::Key key;
  // Asked of the library because the command gives the same not-found answer for a missing key and
  // for a missing value, so it couldn't show whether the key now exists.
  EXPECT_EQ(platform::registry::Key::open_existing(platform::registry::Root::CurrentUser,
                                                   "Software\\Nowhere", key),
            platform::registry::kFileNotFound);
}

// What the command writes is what the programs read.
TEST_F(RegTool, WritesTheStoreThatProgramsRead) {
  // No /t is given, so the type check below also pins REG_SZ as the default.
  ASSERT_EQ(run_reg({"add", kKey, "/v", "UpdateVersion", "/d", "1.0.5", "/f"}).exit_code, 0);
  platform::registry::Key key;
  ASSERT_EQ(platform::registry::Key::create(platform::registry::Root::CurrentUser,
                                            "Software\\Derumo\\Quorvanel_LF", key),
            platform::registry::kSuccess);
  char buffer[260];
  // size goes in as the buffer's capacity, 260, and comes back as the number of bytes stored.
  std::uint32_t type = 0, size = sizeof buffer;
  ASSERT_EQ(key.query_narrow("UpdateVersion", &type, reinterpret_cast<std::uint8_t*>(buffer), &size),
            platform::registry::kSuccess);
  EXPECT_EQ(type, platform::registry::kSz);
  // The stored text counts its NUL: five characters and one NUL make 6. The explicit length keeps
  // that NUL, which a string built from the literal alone would drop.
  EXPECT_EQ(std::string(buffer, size), std::string("1.0.5\0", 6));
}

TEST_F(RegTool, BadUsageAndBadDataFail) {
  const std::vector<std::vector<std::string>> usage_errors = {
      {},
      {"query"},
      {"list", kKey},
      {"query", "HKLM\\Software"},
      {"query", kKey, "/f"},
      {"add", kKey, "/x"},
      {"add", kKey, "/v"},
      {"add", kKey, "/v", "a", "/v", "b"},
      {"add", kKey, "/d", "no value name"},
      {"add", kKey, "/v", "a", "/t", "REG_WHATEVER"},
  };
  for (const auto& args : usage_errors) {
    const Outcome run = run_reg(args);
    // The first row has no arguments at all, so args[0] must not be read for it.
    EXPECT_EQ(run.exit_code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Well-formed commands whose data or missing /f is refused with one line instead of the usage
  // text. 4294967296 is 2^32, one more than a DWORD holds; ABC has an odd number of hex digits;
  // the doubled separator would leave an empty inner string. The delete names a value that doesn't
  // exist, yet expects 2 and not the not-found code 1, so the missing /f is noticed first.
  const std::vector<std::vector<std::string>> refused = {
      {"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "12x", "/f"},
      {"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
      {"add", kKey, "/v", "a", "/t", "REG_BINARY", "/d", "ABC", "/f"},
      {"add", kKey, "/v", "a", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b", "/f"},
      {"delete", kKey, "/v", "a"},
  };
  for (const auto& args : refused) {
    const Outcome run = run_reg(args);
    // Rows here need at least four arguments, as the message reads args[3].
    EXPECT_EQ(run.exit_code, 2) << args[3];
    EXPECT_EQ(run.err.rfind("ERROR: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
}

// The program's own options come before the operation; reg's options
// (which may begin with "-" too) after it.
TEST_F(RegTool, ProgramOptions) {
  // Unlike in Step, out and err are both looked for as parts of the streams, so long usage text
  // needn't be repeated in full.
  struct Row {
    std::vector<std::string> args;
    int exit_code;
    std::string out, err;
  };
  const std::vector<Row> rows = {
      {{"/?"}, 0, "Usage:\n  quorvanel-reg query KEY", ""},
      {{"-h"}, 0, "Usage:\n", ""},
      {{"--help", "query", kKey}, 0, "Usage:\n", ""},
      {{"--version"}, 0, "quorvanel-reg " QUORVANEL_VERSION "\n", ""},
      {{"--vers"}, 0, "quorvanel-reg " QUORVANEL_VERSION "\n", ""},
      {{"--bogus", "query", kKey}, 2, "", "ERROR: Invalid syntax: unknown option \"--bogus\".\nUsage:"},
      {{"-x"}, 2, "", "unknown option \"-x\""},
      {{"--", "query", kKey, "-v", "Missing"}, 1, "", "unable to find"},
  };
  for (const Row& row : rows) {
    const Outcome run = run_reg(row.args);
    const std::string args = ::testing::PrintToString(row.args);
    EXPECT_EQ(run.exit_code, row.exit_code) << args;
    EXPECT_NE(run.out.find(row.out), std::string::npos) << args << ": " << run.out;
    EXPECT_NE(run.err.find(row.err), std::string::npos) << args << ": " << run.err;
  }
}

constexpr const char* kWidthLine =
    "HKEY_CURRENT_USER\\Software\\Derumo\\Quorvanel_LF\n    Width    REG_DWORD    0x400\n";

// On a store it cannot write, a query still reads it; a write names the
// cause instead of calling the store corrupt.
TEST_F(RegTool, AStoreThatCannotBeWrittenIsReadAndWritesSayWhy) {
  QUORVANEL_IN_OWN_FOLDER();
  // Stored while the folder can still be written, so that the query has a value to read and the
  // deletes have something to find.
  ASSERT_EQ(run_reg({"add", kKey, "/v", "Width", "/t", "REG_DWORD", "/d", "1024", "/f"}).exit_code, 0);
  test_support::ReadOnlyFolder read_only(registry_.folder());
  std::string why;
  if (!read_only.Enter(&why)) QUORVANEL_SKIP_IN_OWN_FOLDER(why);

  // This is the system's text for EROFS. A refusal for lack of permission would read differently
  // and fail these steps.
  const std::string cannot_write = "cannot be written: Read-only file system";
  run_steps({
      {{"query", kKey, "/v", "Width"}, 0, kWidthLine, ""},
      {{"query", "HKCU\\Software\\Nowhere"}, 1, "", kNotFound},
      {{"add", kKey, "/v", "Width", "/t", "REG_DWORD", "/d", "800", "/f"}, 1, "", cannot_write, true},
      {{"add", "HKCU\\Software\\New"}, 1, "", cannot_write, true},
      {{"delete", kKey, "/v", "Width", "/f"}, 1, "", cannot_write, true},
      {{"delete", kKey, "/f"}, 1, "", cannot_write, true},
  });
}

// A store cut short is corrupt for every operation, which leaves it as it
// is.
TEST_F(RegTool, ADamagedStoreIsCorruptForEveryOperation) {
  ASSERT_EQ(run_reg({"add", kKey, "/v", "UpdateVersion", "/d", "1.0.5", "/f"}).exit_code, 0);
  const std::string whole = test_support::ReadFile(registry_.path());
  // One byte less is enough to make the file's length disagree with the count in its header.
  const std::string cut = whole.substr(0, whole.size() - 1);
  test_support::WriteFile(registry_.path(), cut);

  // The expected text stops just before the header's own count, so only the length of the cut file
  // has to be known here.
  const std::string corrupt = "ERROR: The configuration registry database is corrupt. (registry store \"" +
                              registry_.path() + "\": damaged: the file holds " + std::to_string(cut.size()) +
                              " bytes, but its header counts ";
  run_steps({
      {{"query", kKey, "/v", "UpdateVersion"}, 1, "", corrupt, true},
      {{"query", kKey}, 1, "", corrupt, true},
      {{"add", kKey, "/v", "UpdateVersion", "/d", "1.0.6", "/f"}, 1, "", corrupt, true},
      {{"delete", kKey, "/f"}, 1, "", corrupt, true},
  });
  // Compared inside EXPECT_TRUE so that a failure doesn't print two binary files.
  EXPECT_TRUE(test_support::ReadFile(registry_.path()) == cut) << "the damaged store was changed";
}

// A store that another program keeps locked is busy, not corrupt; reading
// it goes on meanwhile. (The write waits for the store's 5 s busy time-out.)
TEST_F(RegTool, AStoreLockedByAnotherProgramIsBusy) {
  ASSERT_EQ(run_reg({"add", kKey, "/v", "Width", "/t", "REG_DWORD", "/d", "1024", "/f"}).exit_code, 0);
  // Taken after the add, which would otherwise be kept waiting itself, and held until the test
  // ends.
  test_support::TempRegistry::WriteLock lock(registry_.path());
  run_steps({{{"query", kKey, "/v", "Width"}, 0, kWidthLine, ""}});
  // The child is silent during its 5 s wait, which must stay below the 10 s that run_reg allows
  // between outputs, or the message would be lost.
  const Outcome busy = run_reg({"add", kKey, "/v", "Width", "/t", "REG_DWORD", "/d", "800", "/f"});
  EXPECT_EQ(busy.exit_code, 1);
  EXPECT_EQ(busy.err.rfind("ERROR: The requested resource is in use. (registry store", 0), 0u) << busy.err;
  EXPECT_NE(busy.err.find("\": busy: another program has held it locked for more than 5 s"),
            std::string::npos)
      << busy.err;
}

}  // namespace
