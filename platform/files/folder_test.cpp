/*
 * Checks folder listing, file times and folder creation and removal on real temporary folders.
 * Entries are made with std::filesystem and the helpers, then read back through the functions
 * under test, often under another letter case so that path resolution is exercised as well. Error
 * codes are read directly after the call that failed.
 */
#include "platform/files/folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "platform/files/files.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace platform::files {
namespace {

using test_support::TempDir;
using test_support::WriteFile;

TEST(ListFolder, ListsHiddenEntriesAndReportsLinks) {
  TempDir dir;
  WriteFile(dir / "a.txt", "abc");
  WriteFile(dir / ".hidden", "");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink("a.txt", dir / "link");
  std::filesystem::create_symlink("nowhere", dir / "dead");
  // A link to its own folder: a recursive scan that took it for a folder would never come to an
  // end.
  std::filesystem::create_symlink(".", dir / "loop");

  auto entries = list_folder(dir.path() + "/");
  ASSERT_TRUE(entries);
  std::map<std::string, FolderEntry> by_name;
  for (const FolderEntry& entry : *entries) by_name.emplace(entry.name, entry);
  ASSERT_EQ(by_name.size(), 6u) << "no \".\" or \"..\", nothing twice";

  EXPECT_EQ(by_name.at("a.txt").attributes, kAttrNormal);
  EXPECT_EQ(by_name.at("a.txt").size, 3u);
  EXPECT_FALSE(by_name.at("a.txt").is_symlink);
  EXPECT_EQ(by_name.at(".hidden").attributes, kAttrHidden);
  EXPECT_EQ(by_name.at("sub").attributes, kAttrDirectory);

  const FolderEntry& link = by_name.at("link");
  EXPECT_TRUE(link.is_symlink);
  // Neither kAttrNormal nor anything else from the target remains beside the link bit.
  EXPECT_EQ(link.attributes, kAttrReparsePoint);
  EXPECT_EQ(link.size, 3u);
  EXPECT_EQ(link.last_write, by_name.at("a.txt").last_write);
  EXPECT_EQ(by_name.at("loop").attributes, kAttrReparsePoint) << "a link to a folder must not look like a folder";
  EXPECT_TRUE(by_name.at("dead").is_symlink);
  EXPECT_EQ(by_name.at("dead").size, 0u);
}

TEST(ListFolder, MissingFolderFails) {
  TempDir dir;
  EXPECT_FALSE(list_folder(dir / "missing"));
  EXPECT_EQ(last_error(), ENOENT);
  std::filesystem::create_directory(dir / "sub");
  // "SUB" does not exist as written; resolve() finds "sub" before the folder is opened.
  EXPECT_TRUE(list_folder(dir / "SUB"));
}

TEST(FileTimes, LastWriteTimeRoundTripsExactly) {
  TempDir dir;
  WriteFile(dir / "f", "12345");
  // 2012-07-03 12:34:56.1234567 UTC
  const std::uint64_t time = platform::timezone::kUnixEpoch + 1341318896ull * 10000000ull + 1234567ull;
  ASSERT_TRUE(set_last_write_time(dir / "F", time));
  EXPECT_EQ(last_write_time(dir / "f"), time);
  struct stat st {};
  ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1341318896);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
  EXPECT_EQ(file_size(dir / "f"), 5u);
  // One day before the Unix epoch, so the seconds handed to the system are negative.
  const FileTime before_1970 = platform::timezone::kUnixEpoch - 86400ull * 10000000ull;
  ASSERT_TRUE(set_last_write_time(dir / "f", before_1970));
  EXPECT_EQ(last_write_time(dir / "f"), before_1970);

  EXPECT_FALSE(last_write_time(dir / "missing"));
  EXPECT_FALSE(file_size(dir / "missing"));
  EXPECT_FALSE(set_last_write_time(dir / "missing", time));
}

TEST(Folders, CreateAndRemoveLikeWindows) {
  TempDir dir;
  EXPECT_TRUE(create_directory(dir / "New"));
  // "NEW" resolves to the existing "New", so mkdir itself reports EEXIST.
  EXPECT_FALSE(create_directory(dir / "NEW"));
  EXPECT_EQ(last_error(), EEXIST);
  // Only the last folder of a path is made; a missing parent is an error.
  EXPECT_FALSE(create_directory(dir / "absent/child"));
  WriteFile(dir / "New/file", "");
  // "new" reaches "New", but rmdir refuses a folder that still holds a file.
  EXPECT_FALSE(remove_directory(dir / "new"));
  std::filesystem::remove(dir / "New/file");
  EXPECT_TRUE(remove_directory(dir / "new"));
  EXPECT_FALSE(std::filesystem::exists(dir / "New"));
}

}  // namespace
}  // namespace platform::files
