// The scrambled window title: the caption it unscrambles to, and the key
// rules (a repeating key, an empty key copying the bytes), the UTF-8 check
// and the stop on a title that is not UTF-8.
#include "settings/src/support/title.h"

#include <gtest/gtest.h>

#include <vector>

namespace settings::ui {
namespace {

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Title, UnscramblesToTheCaption) {
  const std::string title = unscramble_text(TITLE_BLOCK, TITLE_KEY);
  EXPECT_EQ(title, "Vasmir Settings");
  EXPECT_EQ(title.size(), 15u);
  // Produced again every frame: same text each time.
  EXPECT_EQ(unscramble_text(TITLE_BLOCK, TITLE_KEY), title);
}

TEST(Title, KeyRepeatsAndEmptyKeyCopies) {
  const std::vector<std::uint8_t> block{0x41, 0x42, 0x43, 0x44, 0x45};
  EXPECT_EQ(unscramble_text(block, {}), "ABCDE");
  const std::vector<std::uint8_t> one{0x20};
  EXPECT_EQ(unscramble_text(block, one), "abcde");
  const std::vector<std::uint8_t> two{0x20, 0x00};
  EXPECT_EQ(unscramble_text(block, two), "aBcDe");
}

TEST(Title, Utf8Check) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"\xC3\xA9t\xC3\xA9", true},           // é
      {"\xED\x95\x9C\xEA\xB5\xAD", true},    // Korean
      {"\xF0\x9F\x98\x80", true},            // U+1F600
      {"\xF4\x8F\xBF\xBF", true},            // U+10FFFF
      {"\x80", false},                       // lone continuation byte
      {"\xC3", false},                       // cut sequence
      {"\xC3\x28", false},                   // bad continuation
      {"\xC0\xAF", false},                   // overlong "/"
      {"\xE0\x80\xAF", false},               // overlong, three bytes
      {"\xED\xA0\x80", false},               // surrogate U+D800
      {"\xF4\x90\x80\x80", false},           // above U+10FFFF
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(std::string(c.text));
  }
}

TEST(TitleDeathTest, InvalidUtf8IsAFatalStop) {
  const std::vector<std::uint8_t> block{0x41, 0x80};
  EXPECT_EXIT(unscramble_text(block, {}), testing::ExitedWithCode(1), "not valid UTF-8");
  // Scrambling a valid block with a key can also break it.
  EXPECT_EXIT(unscramble_text(bytes("ab"), std::vector<std::uint8_t>{0xC0}), testing::ExitedWithCode(1),
              "not valid UTF-8");
}

}  // namespace
}  // namespace settings::ui
