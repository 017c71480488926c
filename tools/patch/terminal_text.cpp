// TerminalSafe: control characters and broken UTF-8 replaced.
#include "tools/patch/terminal_text.h"

#include <cstdint>

#include "launcher/patch/utf8_text.h"

std::string TerminalSafe(std::string_view text, bool keep_line_feeds) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code_point = 0;
    const std::size_t length = Utf8SequenceLength(text, at, &code_point);
    const bool control = code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
    if (length == 0) {
      safe += '?';
      ++at;
      continue;
    }
    if (control && !(keep_line_feeds && code_point == '\n')) {
      safe += '?';
    } else {
      safe.append(text.substr(at, length));
    }
    at += length;
  }
  return safe;
}
