// ASCII-only lower-casing of launcher texts (names, paths).
//
// Only "A" to "Z" change; every other byte, multi-byte characters included,
// is copied as it is.
#pragma once

#include <cstddef>

// Copies SOURCE into DESTINATION (which may be the same buffer) with "A".."Z"
// lowered and terminates it. A source longer than DESTINATION_SIZE - 1 bytes
// is cut there; a DESTINATION_SIZE of 0 writes nothing.
void LowerAscii(const char* source, char* destination, std::size_t destination_size);

template <std::size_t N>
void LowerAscii(const char* source, char (&destination)[N]) {
  LowerAscii(source, destination, N);
}
