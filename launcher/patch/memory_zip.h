// Zip archives held in memory, for minizip's unzip functions.
//
// Implements: OpenZipInMemory, an unzFile over bytes in memory through
// minizip's I/O interface (unzOpen2_64 with a zlib_filefunc64_def of our
// own), so that an archive fetched into memory is unpacked without ever
// being a file. Reads past the end return nothing; seeks outside the bytes
// fail, as a file's would.
//
// Does not implement: writing archives, or owning the bytes: they must stay
// where they are, unchanged, until the handle is closed (its UnzFile goes,
// unz_file.h).
#pragma once

#include <minizip/unzip.h>

#include <cstdint>
#include <string_view>

// Where a handle reads: the bytes and the position in them. The caller keeps
// it alive as long as the handle.
struct ZipMemory {
  std::string_view bytes;
  std::uint64_t position = 0;
};

// Opens the archive in MEMORY; null when the bytes are no archive (empty,
// cut short, no directory).
unzFile OpenZipInMemory(ZipMemory& memory);
