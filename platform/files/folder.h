// Folders and file times with the semantics the game's programs expect.
//
// Implements: CreateDirectory, RemoveDirectory, FindFirstFile/FindNextFile
// over a whole folder, file size, last-write time as FILETIME and setting it
// (SetFileTime). Every path is resolved like files::resolve, so letter case
// does not matter and "\" separates.
//
// Does not implement: wildcard patterns (callers filter the names), creation
// times (Linux cannot set them), last-access times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/timezone/timezone.h"

namespace platform::files {

// FILE_ATTRIBUTE_REPARSE_POINT: the entry is a symbolic link.
inline constexpr std::uint32_t kAttrReparsePoint = 0x400;

// File times are FILETIME values (100 ns since 1601, UTC); conversions to
// and from calendar and local time are in platform/timezone/timezone.h.
using platform::timezone::FileTime;

// CreateDirectory: one folder; its parent must exist. Fails with EEXIST in
// last_error() when the name exists already (in any letter case).
bool create_directory(std::string_view path);
// RemoveDirectory: only an empty folder.
bool remove_directory(std::string_view path);

struct FolderEntry {
  std::string name;
  // As get_attributes. A symbolic link has kAttrReparsePoint and never
  // kAttrDirectory, so that a recursive scan does not follow it into loops;
  // its size and last-write time are those of the file it names (0 when it
  // names nothing).
  std::uint32_t attributes;
  bool is_symlink;
  std::uint64_t size;
  FileTime last_write;
};
// Every entry of FOLDER except "." and "..", hidden ones included, in the
// order the directory returns them. Empty optional when the folder cannot be
// read (last_error() says why).
std::optional<std::vector<FolderEntry>> list_folder(std::string_view folder);

// Size and last-write time of a file; empty when it is missing.
std::optional<std::uint64_t> file_size(std::string_view path);
std::optional<FileTime> last_write_time(std::string_view path);
// Sets the last-write time exactly (utimensat); the last-access time stays.
bool set_last_write_time(std::string_view path, FileTime time);

}  // namespace platform::files
