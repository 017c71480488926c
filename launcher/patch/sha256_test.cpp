// SHA-256 of byte runs and files, against published digests and against the
// system's sha256sum.
#include "launcher/patch/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "tests/support/temp_dir/temp_dir.h"

namespace {

// Runs the system tool through a shell and takes the first 64 characters of its output, the hex
// digest. An empty result stands for a pipe that did not open or gave no line; it equals no
// digest, so the caller's comparison fails.
std::string Sha256sumOf(const std::string& path) {
  const std::string command = "sha256sum '" + path + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  return read ? std::string(line, 64) : std::string();
}

TEST(Sha256, MatchesPublishedDigests) {
  EXPECT_EQ(Sha256Hex(Sha256Of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex(Sha256Of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Pieces of any size give the digest of the whole, and the object is
  // fresh after Finish.
  Sha256 sha;
  // These bytes must leave no trace in the digest taken below from the same object.
  sha.Update("garbage", 7);
  sha.Finish();
  const std::string million(1000000, 'a');
  // 1001 pieces of 999 bytes make 999,999, so the last piece is a single byte. 999 is no multiple
  // of SHA-256's 64-byte block, so pieces end inside blocks.
  for (std::size_t at = 0; at < million.size(); at += 999) {
    sha.Update(million.data() + at, std::min<std::size_t>(999, million.size() - at));
  }
  EXPECT_EQ(Sha256Hex(sha.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, FilesAgreeWithSha256sum) {
  test_support::TempDir dir("sha256_test");
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(12);
  std::string bytes(3 * 256 * 1024 + 7, '\0');  // several read blocks and a piece
  for (char& c : bytes) c = static_cast<char>(random());
  for (const std::string& content : {std::string(), std::string("x"), bytes}) {
    const std::string path = dir / "file";
    test_support::WriteFile(path, content, 0444);  // read-only files are read too
    Sha256Digest digest{};
    // Starts at 1 so that the empty file shows whether the size is really written.
    std::uint64_t size = 1;
    std::string error;
    ASSERT_TRUE(Sha256OfFile(path.c_str(), digest, size, error)) << error;
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(Sha256Hex(digest), Sha256sumOf(path)) << content.size();
    ::chmod(path.c_str(), 0644);
  }

  Sha256Digest digest{};
  std::uint64_t size = 0;
  std::string error;
  EXPECT_FALSE(Sha256OfFile((dir / "missing").c_str(), digest, size, error));
  EXPECT_EQ(error, "cannot open " + (dir / "missing") + ": No such file or directory");
  // A folder can be opened for reading but not read, which reaches the second error text.
  EXPECT_FALSE(Sha256OfFile(dir.path().c_str(), digest, size, error));
  EXPECT_EQ(error, "cannot read " + dir.path() + ": Is a directory");
}

TEST(Sha256, HexIsExactlySixtyFourLowercaseDigits) {
  const Sha256Digest abc = Sha256Of("abc");
  Sha256Digest parsed{};
  ASSERT_TRUE(ParseSha256Hex(Sha256Hex(abc), parsed));
  EXPECT_EQ(parsed, abc);
  const std::string hex = Sha256Hex(abc);
  std::string upper = hex;
  upper[0] = 'B';
  // One digit short, one too many, an upper-case digit, a letter outside hex at the right length,
  // and nothing at all.
  for (const std::string& bad : {hex.substr(1), hex + "0", upper, "g" + hex.substr(1), std::string()}) {
    EXPECT_FALSE(ParseSha256Hex(bad, parsed)) << bad;
  }
}

}  // namespace
