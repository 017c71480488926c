// The checked manifest as the runs hold it: its header and the entries of the
// kinds a run compares with, read by the same rules as the whole manifest.
#include "launcher/patch/verified_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

Sha256Digest Digest(char digit) {
  Sha256Digest digest{};
  EXPECT_TRUE(ParseSha256Hex(std::string(64, digit), digest));
  return digest;
}

Manifest Example() {
  Manifest m;
  m.version = "2.0";
  m.serial = 7;
  m.expires = 1719792000;
  m.file_list = "filelist";
  m.dellist_size = 3;
  m.dellist_sha256 = Digest('d');
  m.archives = {{"./filelist.zip", 300, Digest('1')}, {"./Data/UI/Main.ini.zip", 0, Digest('2')}};
  m.files = {{"./Data/UI/Main.ini", 2147483647, Digest('3')}, {"./a", 1, Digest('4')}};
  return m;
}

// The tree read from TEXT with the entries of KINDS, or null with the
// parser's error.
std::unique_ptr<VerifiedTree> Read(std::string text, std::string& error, TreeKinds kinds = {}) {
  Manifest header;
  TreeEntries entries(kinds);
  if (!ParseManifest(text, header, entries, error)) return nullptr;
  text.assign(text.size(), '#');  // the tree keeps nothing of the text
  return std::make_unique<VerifiedTree>(std::move(header), std::move(entries));
}

TEST(VerifiedTree, FindsEveryEntryByPathWhateverItsCase) {
  const Manifest example = Example();
  std::string error;
  const std::unique_ptr<VerifiedTree> tree = Read(ManifestText(example), error);
  ASSERT_NE(tree, nullptr) << error;
  EXPECT_EQ(tree->manifest().serial, 7u);
  EXPECT_EQ(tree->manifest().file_list, "filelist");
  EXPECT_EQ(tree->manifest().dellist_sha256, Digest('d'));
  EXPECT_TRUE(tree->manifest().archives.empty());

  for (const ManifestEntry& archive : example.archives) {
    const std::optional<TreeEntry> found = tree->Archive(archive.path);
    ASSERT_TRUE(found) << archive.path;
    EXPECT_EQ(found->size, archive.size);
    EXPECT_EQ(found->sha256, archive.sha256);
  }
  for (const ManifestEntry& file : example.files) {
    const std::optional<TreeEntry> found = tree->File(file.path);
    ASSERT_TRUE(found) << file.path;
    EXPECT_EQ(found->size, file.size);
    EXPECT_EQ(found->sha256, file.sha256);
  }
  EXPECT_EQ(tree->File("./data/ui/MAIN.INI")->sha256, Digest('3'));
  EXPECT_FALSE(tree->File("./filelist.zip"));  // an archive, not a file
  EXPECT_FALSE(tree->Archive("./a"));
  EXPECT_FALSE(tree->File("./data/ui/main.in"));

  // A kind the run does not compare with is not kept.
  const std::unique_ptr<VerifiedTree> archives = Read(ManifestText(example), error, {.files = false});
  ASSERT_NE(archives, nullptr) << error;
  EXPECT_EQ(archives->Archive("./filelist.zip")->size, 300u);
  EXPECT_FALSE(archives->File("./a"));
  const std::unique_ptr<VerifiedTree> files = Read(ManifestText(example), error, {.archives = false});
  ASSERT_NE(files, nullptr) << error;
  EXPECT_FALSE(files->Archive("./filelist.zip"));
  EXPECT_EQ(files->File("./a")->sha256, Digest('4'));
}

// Read into a tree or whole, a manifest passes or fails with the same error.
TEST(VerifiedTree, RefusesWhatTheWholeManifestRefuses) {
  const std::string text = ManifestText(Example());
  const std::string repeated = text + "file 1 " + std::string(64, 'e') + " ./A\n";
  const std::string archive_late = text + "archive 1 " + std::string(64, 'e') + " ./b.zip\n";
  const std::string bad_digest = text + "file 1 " + std::string(64, 'E') + " ./b\n";
  for (const std::string& bad : {repeated, archive_late, bad_digest, text.substr(0, text.size() - 1)}) {
    Manifest whole;
    std::string whole_error, error;
    EXPECT_FALSE(ParseManifest(bad, whole, whole_error));
    EXPECT_EQ(Read(bad, error), nullptr);
    EXPECT_EQ(error, whole_error);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
