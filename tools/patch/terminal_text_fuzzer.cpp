// Fuzzes the filter every text of the headless patcher passes: each
// well-formed UTF-8 character of the input that is no C0 or C1 control
// character or DEL (line feeds stay where kept) is copied as it is, each
// other character and each byte outside well-formed UTF-8 becomes one "?",
// and nothing else is written; so a text already safe is left alone, and
// filtering twice changes nothing more.
//
// Input: the first byte says whether line feeds stay (its lowest bit); the
// rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/patch/terminal_text.h"

namespace {

// The length of the well-formed UTF-8 sequence at TEXT[AT], 0 when none
// starts there: the ranges of the Unicode standard's table of well-formed
// byte sequences.
std::size_t WellFormed(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const auto in = [](unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
  };
  const std::size_t left = text.size() - at;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return 1;
  if (in(b0, 0xC2, 0xDF)) return left >= 2 && in(byte(1), 0x80, 0xBF) ? 2 : 0;
  if (in(b0, 0xE0, 0xEF)) {
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80, high = b0 == 0xED ? 0x9F : 0xBF;
    return left >= 3 && in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(b0, 0xF0, 0xF4)) {
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80, high = b0 == 0xF4 ? 0x8F : 0xBF;
    return left >= 4 && in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// C0, DEL and C1 (U+0080 to U+009F, "\xC2\x80" to "\xC2\x9F"); a line feed
// only when it does not stay.
bool IsControl(std::string_view character, bool keep_line_feeds) {
  const auto b0 = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return (b0 < 0x20 || b0 == 0x7f) && !(keep_line_feeds && b0 == '\n');
  return b0 == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool keep = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string safe = TerminalSafe(text, keep);

  // Walks input and output together: a safe character is copied, a control
  // character or a byte outside well-formed UTF-8 is one "?".
  bool already_safe = true;
  std::size_t out = 0;
  for (std::size_t in = 0; in < text.size();) {
    const std::size_t length = WellFormed(text, in);
    const std::string_view character = text.substr(in, length == 0 ? 1 : length);
    in += character.size();
    if (length > 0 && !IsControl(character, keep)) {
      if (std::string_view(safe).substr(out, length) != character) std::abort();
      out += length;
      continue;
    }
    already_safe = false;
    if (out >= safe.size() || safe[out] != '?') std::abort();
    ++out;
  }
  if (out != safe.size()) std::abort();
  if (already_safe && safe != text) std::abort();
  if (TerminalSafe(safe, keep) != safe) std::abort();
  return 0;
}
