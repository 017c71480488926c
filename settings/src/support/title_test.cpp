// The scrambled window title: the caption it unscrambles to, and the key
// rules (a repeating key, an empty key copying the bytes) and the stop on a
// title that is not UTF-8.
#include "settings/src/support/title.h"

#include <gtest/gtest.h>

#include <string_view>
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

TEST(TitleDeathTest, InvalidUtf8IsAFatalStop) {
  const std::vector<std::uint8_t> block{0x41, 0x80};
  EXPECT_EXIT(unscramble_text(block, {}), testing::ExitedWithCode(1), "not valid UTF-8");
  // Scrambling a valid block with a key can also break it.
  EXPECT_EXIT(unscramble_text(bytes("ab"), std::vector<std::uint8_t>{0xC0}), testing::ExitedWithCode(1),
              "not valid UTF-8");
}

}  // namespace
}  // namespace settings::ui
