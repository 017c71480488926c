// A tree written by quorvanel-mkpatch, read by the launcher's own patch
// client code with the transfers left out: the version file, the delete
// list, the zipped file list, the download list and every archive, then a
// second comparison that finds nothing outdated, in more than one zone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "launcher/patch/delete_list.h"
#include "launcher/patch/file_scanner.h"
#include "launcher/patch/patch_files_test_support.h"
#include "launcher/patch/sha256.h"
#include "launcher/patch/version_file.h"
#include "tests/support/update_object/test_update.h"

namespace fs = std::filesystem;
using namespace patch_files_test;

namespace {

// Writes P (its folders first) with the last-write time MTIME.
void write_file_dated(const fs::path& p, const std::string& bytes, std::time_t mtime) {
  WriteFile(p, bytes);
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Stands in for the transfer: the archive lands at its path in the game
// folder, as FetchArchive writes it.
void fetch(const fs::path& tree_file, const fs::path& game_file) {
  fs::copy_file(tree_file, game_file, fs::copy_options::overwrite_existing);
}

std::vector<std::string> names(const FileInfoList& list) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(f.szName);
  return out;
}

class ClientRoundTrip : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::snprintf(update_.m_szWorkDir, sizeof update_.m_szWorkDir, "%s", game_.path().c_str());
  }

  void run_mkpatch() {
    const char* bin = std::getenv("QUORVANEL_BIN_DIR");
    const std::string command = std::string(bin ? bin : "build/bin") + "/quorvanel-mkpatch --quiet --client " +
                                (root_ / "client").string() + " --out " + (root_ / "tree").string() +
                                " --version 2.0.1 --notice http://n.example/ --delete-list " +
                                (root_ / "dellist.txt").string() +
                                " --patch-url http://127.0.0.1:1/patch --patch-url http://127.0.0.2:1/patch >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  test_support::TempDir folder_{"mkpatch_roundtrip"};
  fs::path root_{folder_.path()};
  ScopedZone zone_{GetParam()};
  GameFolder game_;
  ScopedUpdateLog log_;
  test_support::TestUpdate update_;
};

TEST_P(ClientRoundTrip, LauncherReadsTheTreeAndEndsCurrent) {
  const fs::path client = root_ / "client";
  write_file_dated(client / "Quorvanel.bin", std::string(5000, 'q'), 1341286496);  // 2012-07-03 03:34:56 UTC
  fs::permissions(client / "Quorvanel.bin", fs::perms(0755));  // the game client is a program
  write_file_dated(client / "data/ui/main.ini", "[main]\nwidth=800\n", 1341345657);
  write_file_dated(client / "data/map01.low", std::string(70000, 'm'), 1580482799);
  write_file_dated(client / "Splash.exe", "splash", 1612325106);
  write_file_dated(root_ / "dellist.txt", "old/stale.dll\n*logs\n", 0);
  run_mkpatch();
  const fs::path tree = root_ / "tree";

  // Version file.
  ASSERT_TRUE(ReadVersionFile((tree / "version/version").c_str(), update_));
  EXPECT_STREQ(update_.m_szServerVersion, "2.0.1");
  EXPECT_STREQ(update_.m_szNoticeUrl, "http://n.example/");
  // Content names: the list is named after the tree's serial, every archive after its bytes.
  const std::string list_name = update_.m_szFileList;
  ASSERT_TRUE(std::regex_match(list_name, std::regex(R"(filelist\.[0-9]+)"))) << list_name;
  const std::string list_zip = list_name + ".zip";
  ASSERT_EQ(update_.m_nPatchUrls, 2);
  EXPECT_STREQ(update_.m_szPatchUrl[1], "http://127.0.0.2:1/patch");

  // Delete list, applied in an old game folder.
  write_file_dated(game_ / "old/stale.dll", "x", 0);
  write_file_dated(game_ / "logs/a.log", "x", 0);
  fetch(tree / "version/dellist", game_ / "dellist");
  ASSERT_TRUE(ApplyDeleteListFile("dellist", update_));
  EXPECT_FALSE(fs::exists(game_ / "old/stale.dll"));
  EXPECT_FALSE(fs::exists(game_ / "logs"));

  // Server file list, as GetFileList unpacks it.
  fetch(tree / "patch" / list_zip, game_ / list_zip);
  ASSERT_TRUE(update_.UnzipArchive(("//" + list_zip).c_str()));
  ASSERT_EQ(ReadFile(game_ / list_name).substr(0, 1), ".");

  cFileScanner scanner;
  LocalList local;
  FileInfoList download;
  ASSERT_TRUE(scanner.MakeListFile("filelist.local", "*.*"));
  ASSERT_GT(scanner.ReadListFile("filelist.local", local), 0);
  int total = -1;
  ASSERT_TRUE(update_.BuildDownloadList(list_name.c_str(), download, local, total));
  EXPECT_EQ(names(download), (std::vector<std::string>{"./Splash.exe", "./Quorvanel.bin", "./data/map01.low",
                                                        "./data/ui/main.ini"}));
  int archive_bytes = 0;
  for (const sFileInfo& f : download) {
    const std::string archive = f.szArchive + 2;
    const std::string hash = Sha256Hex(Sha256Of(ReadFile(tree / "patch" / archive))).substr(0, 16);
    EXPECT_EQ(archive, std::string(f.szName + 2) + "." + hash + ".zip");
    EXPECT_EQ(static_cast<std::uintmax_t>(f.nZipSize), fs::file_size(tree / "patch" / archive));
    archive_bytes += f.nZipSize;
    // What the download loop does for each entry, without the transfer.
    ASSERT_TRUE(update_.MakeFolders(f.szArchive + 1));
    fetch(tree / "patch" / archive, game_ / archive);
    ASSERT_TRUE(update_.UnzipArchive(f.szArchive)) << log_.Text();
    fs::remove(game_ / archive);
    EXPECT_EQ(ReadFile(game_ / (f.szName + 2)), ReadFile(client / (f.szName + 2))) << f.szName;
  }
  EXPECT_EQ(total, archive_bytes);
  // The program comes out runnable; the other files stay plain files.
  const auto mode = [&](const char* name) { return fs::status(game_ / name).permissions() & fs::perms::all; };
  EXPECT_EQ(mode("Quorvanel.bin"), fs::perms(0755));
  EXPECT_EQ(mode("data/ui/main.ini") & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
            fs::perms::none);
  for (const std::string& temporary :
       {list_name, list_zip, std::string("filelist.local"), std::string("dellist")}) {
    fs::remove(game_ / temporary);
  }

  // The next comparison finds the folder at the server's state.
  ASSERT_TRUE(scanner.MakeListFile("filelist.local", "*.*"));
  ASSERT_GT(scanner.ReadListFile("filelist.local", local), 0);
  fetch(tree / "patch" / list_zip, game_ / list_zip);
  ASSERT_TRUE(update_.UnzipArchive(("//" + list_zip).c_str()));
  ASSERT_TRUE(update_.BuildDownloadList(list_name.c_str(), download, local, total));
  EXPECT_EQ(names(download), std::vector<std::string>{}) << log_.Text();
}

INSTANTIATE_TEST_SUITE_P(Zones, ClientRoundTrip,
                         ::testing::Values("Asia/Seoul", "America/New_York", "Europe/Berlin", "UTC"));

}  // namespace
