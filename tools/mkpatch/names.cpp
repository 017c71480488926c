/*
 * Tests a client path byte by byte and returns the reason for the first byte that is refused, so a
 * name with several bad bytes gets one message.
 */
#include "tools/mkpatch/names.h"

namespace mkpatch {

namespace {

// Why one byte cannot stand in a name, or nullptr.
const char* character_problem(unsigned char c) {
  if (c == ' ') return "holds a blank (the launcher drops blanks from list fields)";
  // Bytes from 0x80 up fall through to nullptr, so names in UTF-8 pass, and so does the "/"
  // between folders.
  if (c < 0x20 || c == 0x7f) return "holds a control character";
  switch (c) {
    case '\\': return "holds a backslash (the launcher reads it as a folder separator)";
    case ':': return "holds a colon (the launcher takes it for a drive and never fetches the file)";
    case '#':
    case '?':
    case '%': return "holds '#', '?' or '%' (they change the address the launcher fetches)";
    default: return nullptr;
  }
}

}  // namespace

std::string path_problem(std::string_view path) {
  if (path.empty()) return "is empty";
  for (char c : path) {
    if (const char* why = character_problem(static_cast<unsigned char>(c))) return why;
  }
  return {};
}

}  // namespace mkpatch
