/*
 * Runs the file functions against real files, with a new temporary folder for each test that
 * writes. ReadFile, ModeOf and std::filesystem then look at the disk independently of the
 * functions under test. Where an error code matters, last_error() is read straight after the
 * failing call, before another failure on the thread can replace it. The expectations on spelling
 * need a file system that tells letter cases apart, since one folder holds both "Mix" and "mix".
 */
#include "platform/files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/files/bounds.h"
#include "platform/files/folder.h"
#include "tests/support/temp_dir/temp_dir.h"

// POSIX leaves this declaration to the program. It stands at global scope because inside
// platform::files it would name a different variable; posix_spawn below hands it to the child.
extern char** environ;

namespace platform::files {
namespace {

using test_support::ModeOf;
using test_support::ReadFile;
using test_support::ScopedChdir;
using test_support::TempDir;
using test_support::WriteFile;

// The last "/" or "\" ends dir, and only a dot after it can start ext. For "dir\sub/file.tar.gz"
// the first cut falls behind "sub/" and the second at the last dot, leaving "file.tar" and ".gz".
// A name whose only dot comes first is all extension.
TEST(SplitPath, SplitsLikeSplitpath) {
  struct Case {
    const char* path;
    const char* dir;
    const char* fname;
    const char* ext;
  } cases[] = {
      {"/opt/game/launcher.exe", "/opt/game/", "launcher", ".exe"},
      {"C:\\Game\\Launcher.EXE", "C:\\Game\\", "Launcher", ".EXE"},  // no drives: "C:" stays in dir
      {"dir\\sub/file.tar.gz", "dir\\sub/", "file.tar", ".gz"},
      {"launcher", "", "launcher", ""},
      {"/a.dmy/launcher", "/a.dmy/", "launcher", ""},  // a dot in a folder is no extension
      {"./.hidden", "./", "", ".hidden"},
      {"name.", "", "name", "."},
      {"folder/", "folder/", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SplitPath parts = split_path(c.path);
    EXPECT_EQ(parts.drive, "") << c.path;
    EXPECT_EQ(parts.dir, c.dir) << c.path;
    EXPECT_EQ(parts.fname, c.fname) << c.path;
    EXPECT_EQ(parts.ext, c.ext) << c.path;
  }
}

// The two files in "pair" differ only in case, so a lookup there has two candidates. "M" (0x4D)
// sorts before "m" (0x6D), which makes "Mix" the answer when neither matches exactly.
class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directories(dir / "pair");
    WriteFile(dir / "data/ui.ini", "ui");
    WriteFile(dir / "pair/Mix", "upper");
    WriteFile(dir / "pair/mix", "lower");
  }
  TempDir dir;
};

// In "DATA/UI.INI/x" no leading part exists as written, so the walk starts at the beginning and
// corrects "DATA" and "UI.INI" by reading folders. Opening "data/ui.ini/" as a folder then fails,
// which counts as no match, and "x" stays as written.
TEST_F(ResolveTest, MatchesEachComponentIgnoringCase) {
  ScopedChdir in(dir.path());
  struct Case {
    const char* path;
    const char* resolved;
  } cases[] = {
      {"./Data/UI.ini", "./data/ui.ini"},
      {".\\DATA\\Ui.Ini", "./data/ui.ini"},
      {"Data\\", "data/"},
      {"data/../DATA/ui.ini", "data/../data/ui.ini"},
      {"Data/New/Thing.TXT", "data/New/Thing.TXT"},  // the missing tail is kept as written
      {"Missing/Data/UI.ini", "Missing/Data/UI.ini"},
      {"DATA/UI.INI/x", "data/ui.ini/x"},  // nothing lies below a file
      {"pair/mix", "pair/mix"},            // an exact match wins
      {"pair/Mix", "pair/Mix"},
      {"pair/MIX", "pair/Mix"},  // else the byte-wise first of the candidates
      {"pair//MIX", "pair//Mix"},
      {"data/UI.INI", "data/ui.ini"},  // only the last component differs
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.path), c.resolved) << c.path;
  // With an absolute path the walk starts behind the longest leading part that exists as written,
  // here the temporary folder, so the folders above it are not read.
  EXPECT_EQ(resolve(dir.path() + "\\DATA/UI.ini"), dir / "data/ui.ini");
  EXPECT_EQ(resolve(dir.path() + "/data/UI.INI"), dir / "data/ui.ini");
  EXPECT_EQ(resolve(dir.path() + "/data/New/Thing.TXT"), dir / "data/New/Thing.TXT");
}

// The memory of a folder made in a FolderMemory's life answers as reading
// the folder would, however the path to the folder is spelled.
TEST_F(ResolveTest, AFolderMadeWhileRememberedAnswersAsItsEntriesWould) {
  ScopedChdir in(dir.path());
  // Has to live before create_directory runs: a folder made while no FolderMemory exists is not
  // remembered.
  FolderMemory memory;
  ASSERT_TRUE(create_directory("data/Made"));
  // Resolving a name that does not exist yet is what records it as given out; the write that
  // follows makes it real, and "NEW.TXT" then finds it through the memory.
  EXPECT_EQ(resolve(dir.path() + "/data/Made/New.txt"), dir / "data/Made/New.txt");
  WriteFile("data/Made/New.txt", "n");
  EXPECT_EQ(resolve(dir.path() + "/data/Made/NEW.TXT"), dir / "data/Made/New.txt");
  // Neither "DATA" nor "DATA/made" exists as written, so this lookup reads the folders instead of
  // asking the memory. The name is still recorded, because the memory knows a folder by device and
  // inode, not by its path.
  EXPECT_EQ(resolve("DATA/made/other.dat"), "data/Made/other.dat");
  WriteFile("data/Made/other.dat", "o");
  EXPECT_EQ(resolve("data/Made/OTHER.DAT"), "data/Made/other.dat");
  // A name given out but never created, or deleted since, stands for nothing.
  EXPECT_EQ(resolve("data/Made/Ghost"), "data/Made/Ghost");
  // The memory holds "Ghost", but a remembered spelling counts only if it exists on disk. "GHOST"
  // therefore stays as asked and replaces the remembered spelling.
  EXPECT_EQ(resolve("data/Made/GHOST"), "data/Made/GHOST");
  ASSERT_TRUE(delete_file("data/made/new.txt"));
  EXPECT_EQ(resolve("data/Made/NEW.txt"), "data/Made/NEW.txt");
  ASSERT_TRUE(create_directory("data/made/Sub"));
  // "Sub" was given out when create_directory resolved its path, so the memory corrects "SUB"
  // here. "f" is then looked for in the new folder and kept as written.
  EXPECT_EQ(resolve("data/Made/SUB/f"), "data/Made/Sub/f");
  EXPECT_FALSE(create_directory("DATA/MADE/sub"));  // exists in another case
}

TEST_F(ResolveTest, EveryFileFunctionResolves) {
  ScopedChdir in(dir.path());
  EXPECT_EQ(get_attributes("DATA\\UI.INI"), kAttrNormal);
  ASSERT_TRUE(copy_file(".\\Data\\UI.ini", "DATA/Copy.ini", false));
  EXPECT_EQ(ReadFile("data/Copy.ini"), "ui");
  EXPECT_TRUE(delete_file("Data/COPY.INI"));
  EXPECT_FALSE(std::filesystem::exists("data/Copy.ini"));
}

// Setting read-only takes 0750 to 0550. Clearing it gives back the owner's write bit alone, which
// restores 0750 only because group and others had no write bit at the start.
TEST(Attributes, ReadOnlyRoundTripKeepsOtherBits) {
  TempDir dir;
  const std::string file = dir / "game.bin";
  WriteFile(file, "x", 0750);
  EXPECT_EQ(get_attributes(file), kAttrNormal);

  ASSERT_TRUE(set_attributes(file, kAttrReadOnly));
  EXPECT_EQ(ModeOf(file), 0550u);
  EXPECT_EQ(get_attributes(file), kAttrReadOnly);

  // The mask leaves 0 here, as kAttrReadOnly was the only bit set. An attribute value of 0 must
  // clear read-only just as kAttrNormal does.
  ASSERT_TRUE(set_attributes(file, get_attributes(file) & ~kAttrReadOnly));
  EXPECT_EQ(ModeOf(file), 0750u);
  ASSERT_TRUE(set_attributes(file, kAttrNormal));  // clearing twice changes nothing
  EXPECT_EQ(ModeOf(file), 0750u);
}

// An execute bit lies two places below its read bit: 0440 has read bits for owner and group, which
// add 0110 and give 0550. Others gain nothing.
TEST(Attributes, ExecutableFollowsTheReadBits) {
  TempDir dir;
  struct Case {
    unsigned before;
    unsigned after;
  };
  for (const Case c : {Case{0644, 0755}, Case{0600, 0700}, Case{0440, 0550}, Case{0755, 0755}}) {
    const std::string file = dir / "program";
    WriteFile(file, "x", c.before);
    // Makes sure of the starting mode, so that bits changed on creation are not mistaken for the
    // work of set_executable.
    ASSERT_EQ(ModeOf(file), c.before);
    ASSERT_TRUE(set_executable(file));
    EXPECT_EQ(ModeOf(file), c.after) << std::oct << c.before;
    // The rows share one name, and the 0440 row leaves a file without a write bit that the next
    // row could not simply overwrite.
    std::filesystem::remove(file);
  }
  EXPECT_FALSE(set_executable(dir / "missing"));
  EXPECT_FALSE(set_executable(dir.path()));
}

TEST(Attributes, FolderHiddenAndMissing) {
  TempDir dir;
  WriteFile(dir / ".hidden", "");
  EXPECT_EQ(get_attributes(dir.path()), kAttrDirectory);
  // kAttrNormal stands only when no other attribute applies, so a hidden file reports kAttrHidden
  // alone.
  EXPECT_EQ(get_attributes(dir / ".hidden"), kAttrHidden);
  EXPECT_EQ(get_attributes(dir / "missing"), kInvalidAttributes);
  EXPECT_EQ(last_error(), ENOENT);
  EXPECT_FALSE(set_attributes(dir / "missing", kAttrNormal));
}

// POSIX unlink asks for write permission on the folder, not on the file, so a bare unlink would
// remove "locked". The EACCES expected here keeps the Windows rule.
TEST(DeleteFile, RefusesReadOnlyFilesAndFolders) {
  TempDir dir;
  WriteFile(dir / "plain", "");
  WriteFile(dir / "locked", "", 0444);
  EXPECT_TRUE(delete_file(dir / "plain"));
  EXPECT_FALSE(std::filesystem::exists(dir / "plain"));
  EXPECT_FALSE(delete_file(dir / "locked"));
  EXPECT_EQ(last_error(), EACCES);
  EXPECT_TRUE(std::filesystem::exists(dir / "locked"));
  EXPECT_FALSE(delete_file(dir.path()));
  EXPECT_FALSE(delete_file(dir / "plain"));
  EXPECT_EQ(last_error(), ENOENT);
}

// Names in FOLDER, to see that no temporary file stays behind.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // directory_iterator gives no fixed order; sorting lets callers compare with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Source and target start with different content and modes, so each value checked afterwards can
// only have come from the source.
TEST(CopyFile, OverwritesKeepingModeAndTime) {
  TempDir dir;
  WriteFile(dir / "source", "new content", 0751);
  WriteFile(dir / "target", "old", 0600);
  // FILETIME counts steps of 100 ns, 10000000 to the second, from an epoch before the Unix one.
  const std::uint64_t time = platform::timezone::kUnixEpoch + 1341318896ull * 10000000ull;
  ASSERT_TRUE(set_last_write_time(dir / "source", time));

  ASSERT_TRUE(copy_file(dir / "source", dir / "target", false));
  EXPECT_EQ(ReadFile(dir / "target"), "new content");
  EXPECT_EQ(ModeOf(dir / "target"), 0751u);
  EXPECT_EQ(last_write_time(dir / "target"), time);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"source", "target"}));
}

// Each refused copy must leave the old content and no extra name behind, neither a temporary file
// nor "other".
TEST(CopyFile, RefusalsLeaveTheTargetAlone) {
  TempDir dir;
  WriteFile(dir / "source", "new");
  WriteFile(dir / "existing", "old");
  WriteFile(dir / "locked", "old", 0444);

  EXPECT_FALSE(copy_file(dir / "source", dir / "existing", true));
  EXPECT_EQ(last_error(), EEXIST);
  // A rename needs write permission on the folder only and would replace a read-only target, so
  // this refusal has to be made before it.
  EXPECT_FALSE(copy_file(dir / "source", dir / "locked", false));
  EXPECT_EQ(last_error(), EACCES);
  EXPECT_FALSE(copy_file(dir / "missing", dir / "other", false));
  EXPECT_EQ(last_error(), ENOENT);
  EXPECT_FALSE(copy_file(dir.path(), dir / "other", false));
  EXPECT_EQ(ReadFile(dir / "existing"), "old");
  EXPECT_EQ(ReadFile(dir / "locked"), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"existing", "locked", "source"}));

  EXPECT_TRUE(copy_file(dir / "source", dir / "fresh", true));
  EXPECT_EQ(ReadFile(dir / "fresh"), "new");
}

// Renaming a new file over the name leaves the old inode to the process that runs it, which is why
// the copy succeeds where opening the program for writing fails.
TEST(CopyFile, ReplacesARunningProgram) {
  TempDir dir;
  const std::string program = dir / "prog";
  // The copy keeps the permission bits of the source, so it can be started without set_executable.
  ASSERT_TRUE(copy_file("/bin/sleep", program, false));
  char arg0[] = "prog", arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  // posix_spawn returns after the exec; writing into the file of a running
  // program is now refused by the system.
  EXPECT_EQ(::open(program.c_str(), O_WRONLY), -1);
  EXPECT_EQ(errno, ETXTBSY);

  EXPECT_TRUE(copy_file("/bin/true", program, false));
  EXPECT_EQ(ReadFile(program), ReadFile("/bin/true"));
  EXPECT_EQ(ModeOf(program) & 0111, 0111u);
  // With WNOHANG, waitpid returns 0 while the child still runs; its pid would mean that it has
  // ended.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the running program was disturbed";
  kill(pid, SIGKILL);
  // Collects the killed child, which would otherwise stay a zombie until the test program ends.
  waitpid(pid, nullptr, 0);
}

// Folder links on the way are followed only back into the folder; the last
// component is never looked at; the root itself may be reached by a link or
// named in another letter case.
TEST(FolderBounds, FollowsLinksOnlyWhenTheyStayInside) {
  TempDir top;
  const std::string root = top / "game";
  std::filesystem::create_directories(root + "/data/deep");
  std::filesystem::create_directories(top / "elsewhere");
  std::filesystem::create_directory_symlink(top / "elsewhere", root + "/out");
  std::filesystem::create_directory_symlink(root + "/data", root + "/in");
  std::filesystem::create_directory_symlink(root + "/out", root + "/via");  // to a link out
  std::filesystem::create_directory_symlink(root + "/missing", root + "/dangling");
  std::filesystem::create_directory_symlink("..", root + "/data/up");      // the game folder
  std::filesystem::create_directory_symlink("../..", root + "/data/top");  // above it
  std::filesystem::create_directory_symlink(root, top / "link-to-game");
  const struct {
    std::string path;
    bool out;
  } rows[] = {
      {root + "/a.txt", false},
      {root + "/data/deep/a.txt", false},
      {root + "/new/folder/a.txt", false},
      {root + "/out", false},  // the link itself: replaced or removed, never followed
      {root + "/out/a.txt", true},
      {root + "/via/a.txt", true},
      {root + "/dangling/a.txt", true},
      {root + "/in/deep/a.txt", false},
      {root + "/data/up/data/a.txt", false},
      {root + "/data/top/a.txt", true},
      {root + "/data/deep/a.txt/b", false},
      {top / "game2/a.txt", true},
      {"/etc/passwd", true},
  };
  const FolderBounds bounds(root);
  for (const auto& row : rows) EXPECT_EQ(bounds.leads_out(row.path), row.out) << row.path;
  // The game folder named in another letter case, as Windows paths may be.
  EXPECT_FALSE(FolderBounds(top / "GAME").leads_out(root + "/in/a.txt"));
  EXPECT_TRUE(FolderBounds(top / "GAME").leads_out(root + "/out/a.txt"));
  const std::string linked = top / "link-to-game";
  // Root and path both go through the link here, so the root's own link must not count as a way
  // out.
  EXPECT_FALSE(FolderBounds(linked).leads_out(linked + "/in/a.txt"));
  EXPECT_TRUE(FolderBounds(linked).leads_out(linked + "/out/a.txt"));
}

TEST(ModulePath, IsThisProgram) {
  std::string path = module_path();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // Ties the test to the name of its executable: a renamed test target has to change this too.
  EXPECT_EQ(split_path(path).fname, "files_test");
  // Compares device and inode behind both paths, so it holds even if their spellings differ.
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

}  // namespace
}  // namespace platform::files
