// Title unscrambling.
#include "settings/src/support/title.h"

#include "platform/utf8/utf8.h"
#include "settings/src/settings/system_error.h"

namespace settings::ui {

// Unscrambles the block byte by byte into a string of equal length, then checks the whole text
// before returning it.
std::string unscramble_text(std::span<const std::uint8_t> block, std::span<const std::uint8_t> key) {
  std::string text(block.size(), '\0');
  for (std::size_t i = 0; i < block.size(); ++i) {
    // The empty test comes first because a modulo by zero is undefined.
    const std::uint8_t mask = key.empty() ? 0 : key[i % key.size()];
    text[i] = static_cast<char>(block[i] ^ mask);
  }
  // Checked after the XOR, as a key can break valid text: 0x61 ^ 0xC0 gives 0xA1, a stray
  // continuation byte.
  if (!platform::utf8::IsValid(text)) {
    fatal_stop("The window title is not valid UTF-8: the program file is damaged.");
  }
  return text;
}

}  // namespace settings::ui
