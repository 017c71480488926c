// Zip bombs for tests: archives far smaller than what they unpack to.
//
// Implements: a plain deflate bomb (one entry of zeros) and the overlapping
// kind, where every entry of the central directory points at the same
// deflated data, so the unpacked size grows with the number of entries and
// not with the archive; its sizes can sit in zip64 extra fields. Both are
// valid archives: an extractor without size checks unpacks them whole.
//
// Does not implement: writing them anywhere (the caller writes the bytes).
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

// One entry NAME of SIZE zero bytes, deflated.
std::string DeflateBomb(const std::string& name, std::size_t size);

// ENTRIES entries named "b000", "b001", ..., each of ENTRY_SIZE zero bytes,
// all sharing one deflated stream. ZIP64: the sizes are given in zip64
// extra fields (the 32-bit fields hold 0xFFFFFFFF).
std::string OverlappingBomb(int entries, std::size_t entry_size, bool zip64);

}  // namespace test_support
