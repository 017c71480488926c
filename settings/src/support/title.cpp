// Title unscrambling and the UTF-8 check it relies on.
#include "settings/src/support/title.h"

#include "settings/src/settings/system_error.h"

namespace settings::ui {

std::string unscramble_text(std::span<const std::uint8_t> block, std::span<const std::uint8_t> key) {
  std::string text(block.size(), '\0');
  for (std::size_t i = 0; i < block.size(); ++i) {
    const std::uint8_t mask = key.empty() ? 0 : key[i % key.size()];
    text[i] = static_cast<char>(block[i] ^ mask);
  }
  if (!is_valid_utf8(text)) {
    fatal_stop("The window title is not valid UTF-8: the program file is damaged.");
  }
  return text;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length;
    char32_t code;
    char32_t smallest;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
      return false;  // a continuation byte or 0xF8..0xFF where a sequence starts
    }
    if (text.size() - i < length) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace settings::ui
