// ASCII-only letter case of launcher and patch texts (names, paths, keys).
//
// Only "A" to "Z" change; every other byte, multi-byte characters included,
// is copied as it is, so a trail byte never matches a letter.
#pragma once

#include <cstddef>
#include <string>

// C lowered when it is one of "A".."Z".
inline char LowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// TEXT with "A".."Z" lowered in place.
void LowerAscii(std::string& text);

// True when A and B are equal but for the letter case of "A".."Z".
bool EqualNoCaseAscii(const char* a, const char* b);

// Copies SOURCE into DESTINATION (which may be the same buffer) with "A".."Z"
// lowered and terminates it. A source longer than DESTINATION_SIZE - 1 bytes
// is cut there; a DESTINATION_SIZE of 0 writes nothing.
void LowerAscii(const char* source, char* destination, std::size_t destination_size);

template <std::size_t N>
void LowerAscii(const char* source, char (&destination)[N]) {
  LowerAscii(source, destination, N);
}
