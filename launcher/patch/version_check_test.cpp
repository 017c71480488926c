// The version check, delete list and server file list against a real HTTP
// server and a registry store of the test's own.
#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <filesystem>
#include <string>

#include "launcher/app/registry_functions.h"
#include "launcher/patch/patch_files_test_support.h"
#include "tests/support/http_server/http_server.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/support/update_object/test_update.h"

namespace fs = std::filesystem;
using namespace patch_files_test;

namespace {

// Repeats the key path that version.cpp keeps private to itself, so the tests look in the store
// where the launcher writes. The two must change together.
constexpr const char* kKey = "Software\\Derumo\\Quorvanel_LF";

std::string StoredVersion() {
  char buffer[kRegValueSize] = {};
  if (ReadRegValue(kKey, buffer, "UpdateVersion", HKEY_CURRENT_USER) != REG_OK) return "<none>";
  return buffer;
}

// Returns void because gtest's ASSERT macros need it. A failed assertion leaves only this
// function, and the calling test runs on, marked as failed.
void WriteZip(const fs::path& path, const std::string& name, const std::string& data) {
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  zip_fileinfo info{};
  // Fixed fields keep the archive independent of the clock. tm_zip counts months from 0, so 6 is
  // July.
  info.tmz_date = tm_zip{0, 34, 12, 3, 6, 2012};
  ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8, 6), ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// A game folder, a served folder and a registry store for one test.
class PatchServerTest : public ::testing::Test {
 protected:
  // Sets the work folder directly, so a test can fetch without calling ReadLocalVersion first. The
  // server gets its root before the version folder exists in it; the folders and files are added
  // while it is already set up.
  PatchServerTest() : server_(server_root_.string()) {
    fs::create_directories(server_root_ / "version");
    std::snprintf(update_.m_szWorkDir, sizeof update_.m_szWorkDir, "%s", game_.path().c_str());
    std::snprintf(update_.m_szServerUrl, sizeof update_.m_szServerUrl, "%s", server_.url("/patch").c_str());
    update_.m_Net.OpenInternet();
  }
  // The folder part of the address only. The file called version inside it therefore lies at
  // version/version below the server root, with dellist beside it.
  std::string VersionUrl() const { return server_.url("/version/"); }

  // Members are built in this order: server_root_ takes its path from server_folder_, and server_
  // is started on server_root_, so those three must not be reordered.
  test_support::TempRegistry registry_;
  GameFolder game_;
  ScopedUpdateLog log_;
  test_support::TempDir server_folder_{"patch_server"};
  fs::path server_root_{server_folder_.path()};
  test_support::HttpServer server_;
  test_support::TestUpdate update_;
};

}  // namespace

// Starting from "/" proves that ReadLocalVersion itself changes the current folder. With an empty
// store the read fails, and the first version is written and then used.
TEST_F(PatchServerTest, FirstStartStoresTheFirstVersionAndMovesIntoTheLauncherFolder) {
  fs::current_path("/");
  ASSERT_TRUE(update_.ReadLocalVersion(game_.path().c_str()));
  EXPECT_STREQ(update_.m_szVersion, "First Version.");
  EXPECT_EQ(StoredVersion(), "First Version.");
  EXPECT_EQ(fs::current_path(), game_.path());

  ASSERT_TRUE(update_.WriteVersion("1.0.6"));
  // A null folder leaves m_szWorkDir as the first call set it; the version is read from the store
  // again.
  ASSERT_TRUE(update_.ReadLocalVersion(nullptr));
  EXPECT_STREQ(update_.m_szVersion, "1.0.6");
}

// On a match m_szVersion keeps its own spelling, so "ver-a" stays lower case against VER-A. On a
// mismatch it takes the server's text. A file with no version line leaves the server version
// empty, and that empty text is copied as well, as the last case shows.
TEST_F(PatchServerTest, CheckVersionComparesWithoutLetterCase) {
  struct Case {
    const char* stored;
    std::string file;
    bool current;
    const char* version_after;
  };
  const Case cases[] = {
      {"1.0.5", "version = 1.0.5 ;\npatch=http://p.example\n", true, "1.0.5"},
      {"ver-a", "VERSION=VER-A\n", true, "ver-a"},
      {"1.0.4", "version=1.0.5\n", false, "1.0.5"},
      {"First Version.", "version=1.0.5\n", false, "1.0.5"},
      {"1.0.4", "patch=http://p.example\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(server_root_ / "version/version", c.file);
    std::snprintf(update_.m_szVersion, sizeof update_.m_szVersion, "%s", c.stored);
    EXPECT_EQ(update_.CheckVersion(VersionUrl().c_str()), c.current);
    EXPECT_STREQ(update_.m_szVersion, c.version_after);
    EXPECT_TRUE(fs::exists(game_ / "version"));
  }
  // A version file that cannot be fetched reads as not current.
  fs::remove(server_root_ / "version/version");
  std::snprintf(update_.m_szVersion, sizeof update_.m_szVersion, "1.0.5");
  EXPECT_FALSE(update_.CheckVersion(VersionUrl().c_str()));
  // CheckVersion returns as soon as the fetch fails, before it reads or copies anything, so the
  // local version survives.
  EXPECT_STREQ(update_.m_szVersion, "1.0.5");
}

TEST_F(PatchServerTest, DeleteListIsFetchedFromTheVersionAddress) {
  WriteFile(game_ / "old.dll", "x");
  WriteFile(game_ / "kept.dll", "x");
  EXPECT_FALSE(update_.ApplyDeleteList(VersionUrl().c_str()));  // none on the server
  EXPECT_TRUE(fs::exists(game_ / "old.dll"));
  WriteFile(server_root_ / "version/dellist", "old.dll\n");
  EXPECT_TRUE(update_.ApplyDeleteList(VersionUrl().c_str()));
  EXPECT_FALSE(fs::exists(game_ / "old.dll"));
  EXPECT_TRUE(fs::exists(game_ / "kept.dll"));
}

TEST_F(PatchServerTest, GetFileListUnpacksTheListAndChecksItsFirstByte) {
  fs::create_directories(server_root_ / "patch");
  // The literals are split after each \x03 because a hex escape takes in every hex digit that
  // follows; written in one piece, the digits of the next field would become part of the escape.
  WriteZip(server_root_ / "patch/files.lst.zip", "files.lst", "./a\x03" "20120703123400\x03" "1\x03" "1\x03./a.zip\n");
  EXPECT_TRUE(update_.GetFileList("files.lst"));
  EXPECT_TRUE(fs::exists(game_ / "files.lst"));

  WriteZip(server_root_ / "patch/bad.lst.zip", "bad.lst", "<html>not a list</html>\n");
  EXPECT_FALSE(update_.GetFileList("bad.lst"));
  // The archive itself is sound, but its entry has another name, so unpacking yields no other.lst.
  WriteZip(server_root_ / "patch/other.lst.zip", "something.else", "./a\n");
  EXPECT_FALSE(update_.GetFileList("other.lst"));
  EXPECT_FALSE(update_.GetFileList("missing.lst"));
  EXPECT_FALSE(update_.GetFileList(""));
  EXPECT_FALSE(update_.GetFileList("../files.lst"));
  // Counts the path both as written and with the ".." resolved. Zero for both shows that the name
  // is refused before any request goes out.
  EXPECT_EQ(server_.requests("/patch/../files.lst.zip") + server_.requests("/files.lst.zip"), 0);

  const std::string text = log_.Text();
  EXPECT_NE(text.find(" ERROR: szChecker format error!\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" ERROR: other.lst file not found!\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" ERROR: ../files.lst is not a file list name!\n"), std::string::npos) << text;
}

TEST_F(PatchServerTest, AStoreThatCannotBeWrittenFailsTheFirstStart) {
  // A store below a plain file can be neither opened nor created.
  WriteFile(game_ / "plain", "x");
  const std::string store = (game_ / "plain" / "registry.sqlite3").string();
  setenv("QUORVANEL_REGISTRY", store.c_str(), 1);
  // Both the read and the write of the first version must fail to get here. Only the failed write
  // makes ReadLocalVersion return false and fill m_szStoreFailure.
  EXPECT_FALSE(update_.ReadLocalVersion(game_.path().c_str()));
  // The store's cause for the status line, and in the log.
  const std::string failure =
      "Registry store failed: " + store + ": unable to open database file (SQLite 14)";
  // The path appears once because NoteStoreFailure cuts the store's own prefix, which also holds
  // the path, from the cause.
  EXPECT_EQ(update_.m_szStoreFailure, failure);
  EXPECT_NE(log_.Text().find("[ERROR] " + failure + "\n"), std::string::npos) << log_.Text();
  EXPECT_FALSE(update_.WriteVersion("1.0.6"));
}
