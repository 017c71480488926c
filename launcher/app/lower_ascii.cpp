// ASCII-only letter case (see lower_ascii.h).
#include "launcher/app/lower_ascii.h"

void LowerAscii(const char* source, char* destination, std::size_t destination_size) {
  if (destination_size == 0) return;
  std::size_t i = 0;
  // Stopping at i + 1 keeps the last byte for the NUL: size 5 turns "ABCDEFG" into "abcd".
  for (; i + 1 < destination_size && source[i] != '\0'; ++i) destination[i] = LowerAsciiChar(source[i]);
  destination[i] = '\0';
}

void LowerAscii(std::string& text) {
  for (char& c : text) c = LowerAsciiChar(c);
}

bool EqualNoCaseAscii(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char x = LowerAsciiChar(*a);
    if (x != LowerAsciiChar(*b)) return false;
    // Both texts end here; a shorter one already differed at its NUL.
    if (x == '\0') return true;
  }
}
