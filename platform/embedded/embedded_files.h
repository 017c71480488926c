// Files compiled into a program at build time.
//
// Implements: the table entry that quorvanel_embed_files (cmake/EmbedFiles.cmake)
// generates for each embedded file, and the look-up of a file in such a table
// by its exact name.
// Does not implement: the build step (the CMake function), types, numbers or
// languages of resources (each program's resource table maps those onto
// names), or files added at run time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform::embedded {

struct File {
  std::string_view name;
  const std::uint8_t* begin;
  const std::uint8_t* end;  // a NUL follows, not part of the file

  std::span<const std::uint8_t> bytes() const { return {begin, end}; }
};

// The bytes of the file NAME (exact) in TABLE, static for the whole run;
// empty when TABLE has none of that name.
inline std::span<const std::uint8_t> Find(std::span<const File> table, std::string_view name) {
  for (const File& file : table) {
    if (file.name == name) return file.bytes();
  }
  return {};
}

}  // namespace platform::embedded
