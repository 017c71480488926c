// The update object's lifecycle: fresh state, BeginRun, Cleanup.
#include "launcher/patch/update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/recording_window/recording_window.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/update_object/test_update.h"

namespace {

namespace fs = std::filesystem;
using test_support::RecordingWindow;
using test_support::ScopedChdir;
using test_support::TestUpdate;

// The temporary stream is closed at the end of the statement, so the one-byte file is on disk when
// this returns.
void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(UpdateObject, StartsEmptyExceptTheFirstVersion) {
  TestUpdate update;
  EXPECT_STREQ(update.m_szVersion, "First Version.");
  EXPECT_STREQ(update.m_szWorkDir, "");
  EXPECT_STREQ(update.m_szServerUrl, "");
  EXPECT_STREQ(update.m_szFileList, "");
  EXPECT_STREQ(update.m_szNoticeUrl, "");
  EXPECT_STREQ(update.m_szServerVersion, "");
  EXPECT_STREQ(update.m_szPatchUrl[15], "");
  EXPECT_EQ(update.m_nPatchUrls, 0);
  EXPECT_EQ(update.m_nState.load(), STATE_IDLE);
  EXPECT_EQ(update.m_hWnd, nullptr);
  EXPECT_EQ(update.m_Net.m_nRetry, 0);
  EXPECT_EQ(update.m_Net.m_hInternet, nullptr);
  // The window thread reads the state without a lock.
  EXPECT_TRUE(std::atomic<std::int32_t>::is_always_lock_free);
}

TEST(UpdateObject, BeginRunTakesTheFolderAndWindowAndOpensTheSession) {
  // Declared before the ScopedChdir, so it is destroyed after it.
  test_support::TempDir dir;
  ScopedChdir in(dir.path());
  RecordingWindow window;
  TestUpdate update;
  // A leftover list name is planted here, so the empty-name check after BeginRun proves that the
  // run clears it, not merely that it began empty.
  std::snprintf(update.m_szFileList, sizeof update.m_szFileList, "old.lst");

  ASSERT_TRUE(update.BeginRun(&window, "http://127.0.0.1:1/version/"));
  // Compared with current_path rather than dir.path(), which may spell the same folder
  // differently, for example through a symbolic link.
  EXPECT_EQ(fs::path(update.m_szWorkDir), fs::current_path());
  EXPECT_EQ(update.m_hWnd, &window);
  EXPECT_EQ(update.m_Net.m_hWnd, &window);
  EXPECT_NE(update.m_Net.m_hInternet, nullptr);
  EXPECT_STREQ(update.m_szFileList, "");

  update.Cleanup();
  EXPECT_EQ(update.m_Net.m_hInternet, nullptr);
}

TEST(UpdateObject, CleanupDeletesTheRunFilesOnly) {
  test_support::TempDir dir;
  ScopedChdir in(dir.path());
  // The first five names must go: the two server.lst names follow from m_szFileList as set below,
  // the others do not depend on it. The last two stand for files a run must leave alone.
  for (const char* name : {"server.lst", "server.lst.zip", "dellist", "version", "filelist.local",
                           "keep.me", "Quorvanel.bin"}) {
    Touch(name);
  }
  TestUpdate update;
  std::snprintf(update.m_szFileList, sizeof update.m_szFileList, "server.lst");
  update.Cleanup();

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(".")) left.push_back(entry.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before comparing; 'Q' comes
  // before 'k' in byte order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Quorvanel.bin", "keep.me"}));
  update.Cleanup();  // nothing left to delete: no complaint
}

TEST(UpdateObject, CleanupNeverDeletesOutsideTheFolderForAServerListName) {
  test_support::TempDir temp;
  const fs::path dir = temp.path();
  // The run works in "game", so "../precious" names a real file one level above it.
  fs::create_directory(dir / "game");
  Touch(dir / "precious");
  Touch(dir / "precious.zip");
  // An empty list name with ".zip" appended would name exactly this file.
  Touch(dir / "game" / ".zip");
  ScopedChdir in(dir / "game");
  TestUpdate update;
  // A climb out of the folder, an empty name and an absolute path with ".." in it. The files are
  // not created again between rounds, so a deletion in an earlier round still shows in the checks
  // after the loop.
  for (const char* name : {"../precious", "", "/etc/../precious"}) {
    std::snprintf(update.m_szFileList, sizeof update.m_szFileList, "%s", name);
    update.Cleanup();
  }
  EXPECT_TRUE(fs::exists(dir / "precious"));
  EXPECT_TRUE(fs::exists(dir / "precious.zip"));
  EXPECT_TRUE(fs::exists(dir / "game" / ".zip"));
}

}  // namespace
