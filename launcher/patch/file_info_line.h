// One line of a file list (server list and "filelist.local"): five fields
// separated by the byte 0x03, the last one ended by the line feed:
//   path 0x03 time 0x03 size 0x03 archive size 0x03 archive path "\n"
#pragma once

#include <cstddef>
#include <string_view>

#include "launcher/patch/update.h"

// Parses LINE (LENGTH bytes, its line feed included if it has one) into INFO.
// Blanks are dropped anywhere in a field and an empty field reads as the
// separator byte itself. Numbers are read from their leading decimal digits
// (a sign first allowed; 0 without digits; clamped to 32 bits). False, with
// INFO cleared, for a line of 260 characters or more or one with fewer than
// five fields.
bool ReadFileInfo(const char* line, std::size_t length, sFileInfo& info);

// A list time, read as "%04d%02d%02d%02d%02d%02d" reads it: blanks skipped
// before each field, a sign allowed; the fields after the first that does not
// convert stay 0. TEXT ends at its end or at a NUL.
platform::clock::SystemTime ReadListTime(std::string_view text);
