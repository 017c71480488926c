// FolderLock: one holder per folder, what a second one learns, the file's
// life, and the lock file's names.
#include "launcher/patch/folder_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(FolderLock, OneHolderAtATimeAndTheSecondLearnsItsId) {
  const test_support::TempDir folder("qv-lock");
  const std::string file = folder / kFolderLockName;
  // A holder that died left its file and an id that is no longer true.
  test_support::WriteFile(file, "999999999\n");
  {
    const FolderLock first(folder.path());
    ASSERT_EQ(first.state(), FolderLock::State::kHeld) << first.problem();
    EXPECT_EQ(test_support::ReadFile(file), std::to_string(::getpid()) + "\n");

    // Another open of the file, as another process makes: not held.
    const FolderLock second(folder.path());
    EXPECT_EQ(second.state(), FolderLock::State::kBusy);
    EXPECT_EQ(second.holder_pid(), ::getpid());
    EXPECT_EQ(FolderBusyText(second.holder_pid()), "Another update of this folder is running (process " +
                                                       std::to_string(::getpid()) +
                                                       "). Please Try Again Later.");
  }
  EXPECT_FALSE(fs::exists(file));  // the holder took it with it
  const FolderLock next(folder.path());
  EXPECT_EQ(next.state(), FolderLock::State::kHeld);
}

// A folder named in another letter case is the same folder, as every path of
// an update is: one lock file, in the folder as it is spelled.
TEST(FolderLock, EverySpellingOfTheFolderIsOneFolder) {
  const test_support::TempDir parent("qv-lock");
  fs::create_directory(parent / "Game");
  const FolderLock first(parent / "GAME");
  ASSERT_EQ(first.state(), FolderLock::State::kHeld) << first.problem();
  EXPECT_TRUE(fs::exists(parent / ("Game/" + std::string(kFolderLockName))));
  const FolderLock second(parent / "game");
  EXPECT_EQ(second.state(), FolderLock::State::kBusy);
}

TEST(FolderLock, ALinkOrAFolderOfItsNameIsNeverLockedThrough) {
  const test_support::TempDir folder("qv-lock");
  const test_support::TempDir elsewhere("qv-lock-target");
  const std::string target = elsewhere / "target";
  test_support::WriteFile(target, "keep\n");
  fs::create_symlink(target, folder / kFolderLockName);
  const FolderLock through_link(folder.path());
  EXPECT_EQ(through_link.state(), FolderLock::State::kUnguarded);
  EXPECT_NE(through_link.problem(), "");
  EXPECT_EQ(test_support::ReadFile(target), "keep\n");

  fs::remove(folder / kFolderLockName);
  fs::create_directory(folder / kFolderLockName);
  EXPECT_EQ(FolderLock(folder.path()).state(), FolderLock::State::kUnguarded);
}

TEST(FolderLock, EverySpellingOfItsNameInTheFolderItself) {
  const std::string name = kFolderLockName;
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& path :
       {name, "./" + name, "././" + name, "." + std::string("\\") + name, upper, "./" + upper}) {
    EXPECT_TRUE(IsFolderLockPath(path.c_str())) << path;
  }
  for (const std::string& path :
       {std::string("data/") + name, name + ".zip", name.substr(1), std::string("./"), std::string("")}) {
    EXPECT_FALSE(IsFolderLockPath(path.c_str())) << path;
  }
}

}  // namespace
