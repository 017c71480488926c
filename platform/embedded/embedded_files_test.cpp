// Files embedded by quorvanel_embed_files: the bytes of the file on the disk,
// exactly, with a NUL after them, found by their exact names only.
#include "platform/embedded/embedded_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::embedded::test {

// Stays outside the unnamed namespace, where it would get internal linkage and could not link to a
// definition in another source.
std::span<const File> EmbeddedFiles();

namespace {

// Binary mode and istreambuf_iterator keep every byte, whitespace included. A file that cannot be
// opened gives an empty vector, which the caller must rule out, since Find also returns an empty
// span for an unknown name.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedFilesTest, HoldTheFilesBytesExactlyWithANulAfterThem) {
  const struct {
    const char* name;
    const char* file;
  } kCases[] = {{"all_bytes.bin", "all_bytes.bin"}, {"sub/text.txt", "text.txt"}};
  ASSERT_EQ(EmbeddedFiles().size(), 2u);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> expected = ReadBytes(std::string(EMBEDDED_TEST_DATA) + "/" + c.file);
    ASSERT_FALSE(expected.empty());
    const std::span<const std::uint8_t> bytes = Find(EmbeddedFiles(), c.name);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
    // Reads one past the span on purpose: the NUL lies at end, which size() does not count.
    EXPECT_EQ(bytes.data()[bytes.size()], 0);
  }
}

TEST(EmbeddedFilesTest, FindsOnlyExactNames) {
  // Near misses of the two names: other case, folder left out, folder alone, one character short,
  // one space too many.
  for (const char* name : {"", "ALL_BYTES.BIN", "text.txt", "sub/", "all_bytes.bi", "all_bytes.bin "}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Find(EmbeddedFiles(), name).empty());
  }
}

}  // namespace
}  // namespace platform::embedded::test
