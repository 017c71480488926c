// TerminalSafe: control characters and broken UTF-8 replaced.
#include "tools/patch/terminal_text.h"

#include "platform/utf8/utf8.h"

std::string TerminalSafe(std::string_view text, bool keep_line_feeds) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const platform::utf8::Sequence character = platform::utf8::Decode(text, at);
    if (!character.valid) {  // each byte of a broken sequence on its own
      safe += '?';
      ++at;
      continue;
    }
    const char32_t code_point = character.code_point;
    const bool control = code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
    if (control && !(keep_line_feeds && code_point == '\n')) {
      safe += '?';
    } else {
      safe.append(text.substr(at, character.length));
    }
    at += character.length;
  }
  return safe;
}
