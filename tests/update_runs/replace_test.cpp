// Files replaced whole through the built quorvanel-patch: a hard link
// outside the game folder keeps the old bytes, a running program is
// replaced, and a file that cannot be replaced fails the run, which then
// stores no version, so that the next start tries again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/own_folder/own_folder.h"
#include "tests/support/read_only_folder/read_only_folder.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/support/wait_until/wait_until.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using test_support::BuiltProgram;
using test_support::Differences;
using test_support::InstalledVersion;
using test_support::kServerVersion;
using test_support::PatchSite;
using test_support::ProgramResult;
using test_support::RunProgram;

const std::vector<std::string> kNone;

// Matches anywhere in the text, so a log line is found whatever stands before it.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets a fixture of its own: it prepares the game folder, runs the built patcher on it
// as a separate process, then compares the folder, the log and the stored version.
class ReplaceTest : public ::testing::Test {
 protected:
  // One file per kind of obstacle: a.txt gets the hard link, data/c.dat is blocked or left half
  // unpacked, bin/prog is replaced while it runs. They are added before Publish, so that the
  // published tree includes them.
  void SetUp() override {
    site_.AddClientFile("a.txt", "first file\n");
    site_.AddClientFile("data/c.dat", std::string(250000, 'c'));
    site_.AddClientFile("bin/prog", "the new program");
    site_.Publish();
  }
  ProgramResult Patch() {
    return RunProgram({BuiltProgram("quorvanel-patch"), "--version-url", site_.version_url(), site_.game()});
  }
  // Empty when the game folder matches the client tree the site was published from.
  std::vector<std::string> GameDifferences() const {
    return Differences(site_.GameFiles(), test_support::Snapshot(site_.client()));
  }
  // A failed run: the failure text, no "Update Done.!", no version stored.
  void ExpectFailedRun(const ProgramResult& result) {
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    // Compared whole, so any further output on stderr fails the test too.
    EXPECT_EQ(result.err, "Quorvanel Launcher: Updating Process Fail. Please Try Again.\n");
    EXPECT_FALSE(Has(result.out, "Update Done.!")) << result.out;
    // Only the server's version is ruled out, since these tests store no earlier one to compare
    // with.
    EXPECT_NE(InstalledVersion(), kServerVersion);
  }

  test_support::TempRegistry registry_;
  PatchSite site_;
};

TEST_F(ReplaceTest, AHardLinkOutsideKeepsItsBytesAndARunningProgramIsReplaced) {
  site_.AddGameFile("a.txt", "old file\n");
  const std::string backup = site_.root() + "/backup";
  fs::create_directory(backup);
  fs::create_hard_link(site_.game() + "/a.txt", backup + "/a.txt");  // as cp -al makes backups
  fs::create_directories(site_.game() + "/bin");
  // A real executable is needed here: Linux refuses to open a running program's file for writing
  // (ETXTBSY), so an update that wrote in place would fail.
  const std::string program = site_.game() + "/bin/prog";
  fs::copy_file("/bin/sleep", program);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(program.c_str(), "prog", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until exec has happened the link still names the test's own program. Patching earlier could
  // swap the file first, and the child would then try to start the new text and exit with 127.
  ASSERT_TRUE(test_support::WaitUntil(
      [&] {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program;
      },
      std::chrono::seconds(20)));

  const ProgramResult result = Patch();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(GameDifferences(), kNone);
  // Both names share one inode, so a write into the old file would show up here.
  EXPECT_EQ(test_support::ReadFile(backup + "/a.txt"), "old file\n");
  EXPECT_EQ(::kill(pid, 0), 0);  // still running, on its old image
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(InstalledVersion(), kServerVersion);
}

TEST_F(ReplaceTest, AFolderInTheFilesPlaceFailsTheRunUntilItIsGone) {
  // The inner folder lets the test see that the failed run did not clear away what stood in the
  // file's place.
  fs::create_directories(site_.game() + "/data/c.dat/inside");
  ExpectFailedRun(Patch());
  EXPECT_TRUE(fs::is_directory(site_.game() + "/data/c.dat/inside"));
  EXPECT_TRUE(
      Has(test_support::ReadFile(site_.game() + "/update.log"), "CreateFile Error(21)/UnzipCurrentFile"));

  fs::remove_all(site_.game() + "/data/c.dat");
  // No version was stored by the failed run, so this one does not end early as current.
  const ProgramResult again = Patch();
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(GameDifferences(), kNone);
  EXPECT_EQ(InstalledVersion(), kServerVersion);
}

TEST_F(ReplaceTest, AFolderThatCannotBeWrittenFailsTheRun) {
  QUORVANEL_IN_OWN_FOLDER();
  // The folder has to exist before it is made read-only; a.txt lies outside it and still arrives
  // although the run fails.
  fs::create_directories(site_.game() + "/data");
  test_support::ReadOnlyFolder read_only(site_.game() + "/data");
  std::string why;
  if (!read_only.Enter(&why)) QUORVANEL_SKIP_IN_OWN_FOLDER(why);
  ExpectFailedRun(Patch());
  EXPECT_TRUE(
      Has(test_support::ReadFile(site_.game() + "/update.log"), "CreateFile Error(30)/UnzipCurrentFile"));
  EXPECT_EQ(test_support::ReadFile(site_.game() + "/a.txt"), "first file\n");
}

// A file a killed run was unpacking is removed by the next run, also when
// its target is current by then.
TEST_F(ReplaceTest, AFileLeftHalfUnpackedIsRemovedByTheNextRun) {
  // Brings data/c.dat up to date, so the later run has no reason to unpack it again and replace
  // the leftover on the way.
  ASSERT_EQ(Patch().status, 0);
  site_.AddGameFile("data/c.dat.unpacking", "cut short");
  site_.AddGameFile("a.txt", "older\n");
  // With the server's version still stored, the run would end as current before it looked at the
  // files.
  test_support::SetInstalledVersion("1.0.0");
  const ProgramResult result = Patch();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(GameDifferences(), kNone);
  EXPECT_TRUE(Has(test_support::ReadFile(site_.game() + "/update.log"),
                  "Removed ./data/c.dat.unpacking, left by an earlier run\n"));
}

}  // namespace
