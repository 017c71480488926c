// Files and folders with the semantics the game's programs expect.
//
// Implements: attributes (read-only = no write bits), copy with overwrite that
// also replaces a running program, delete, path splitting like _splitpath, the
// running program's own path, and case-insensitive resolution of each path
// component against what exists, as on Windows. Both "\" and "/" separate,
// and every function that touches the disk resolves its paths like resolve().
// Folders and file times: platform/files/folder.h.
//
// Does not implement: drive letters (a split drive is always empty), ACLs,
// alternate streams, short names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

// Windows attribute bits, as far as they mean something here.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;     // name starts with "."
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;
inline constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// Resolves PATH component by component: each existing component is matched
// case-insensitively (ASCII) against the folder's entries, an exact match
// preferred; the first component that matches nothing and everything after it
// are kept as written. "\" becomes "/". Relative paths stay relative.
// "./Data/UI.ini" with an existing "data/ui.ini" gives "./data/ui.ini".
std::string resolve(std::string_view path);

// While a FolderMemory lives, resolve() remembers the folders that
// create_directory makes and every name it gives out for creation in them. A
// folder made then holds only what was created there since, so whether a new
// name already exists there in another letter case is known without reading
// the folder. For one update run, the only writer of the folders it makes
// while the object lives; other programs' files in them go unseen. Objects
// may nest and live on any thread; the memory goes with the last one.
class FolderMemory {
 public:
  FolderMemory();
  ~FolderMemory();
  FolderMemory(const FolderMemory&) = delete;
  FolderMemory& operator=(const FolderMemory&) = delete;
};

// GetFileAttributes: kAttrDirectory, kAttrReadOnly (no write bit at all),
// kAttrHidden; kAttrNormal when none applies; kInvalidAttributes when missing.
std::uint32_t get_attributes(std::string_view path);
// SetFileAttributes: only the read-only bit acts. Setting it removes every
// write bit; clearing it adds the owner's write bit and keeps the other bits.
bool set_attributes(std::string_view path, std::uint32_t attributes);
// Marks a file as a program: whoever may read it may run it (each read bit
// gains its execute bit). Windows runs any file by its name; here a program
// the patcher unpacked needs this to be started at all.
bool set_executable(std::string_view path);

// CopyFile: copies to a temporary file in the target's folder, flushes it to
// disk, then renames it over the target, so a running program can be replaced
// and a crash never leaves a half file under the target's name. Keeps the
// source's permission bits and last-write time. With FAIL_IF_EXISTS an
// existing target fails the copy (EEXIST); a read-only target fails (EACCES).
bool copy_file(std::string_view source, std::string_view target, bool fail_if_exists);
// DeleteFile: a file, not a folder; a read-only file fails (EACCES).
bool delete_file(std::string_view path);

// _splitpath: drive (always empty here), directory with its trailing
// separator, base name, extension with its dot. Separators kept as written.
struct SplitPath {
  std::string drive;
  std::string dir;
  std::string fname;
  std::string ext;
};
SplitPath split_path(std::string_view path);

// GetModuleFileName(NULL): the running program's absolute path (the path it
// was started from, also after its file was replaced).
std::string module_path();

// Last errno of the failed call on this thread, for messages.
int last_error();

}  // namespace platform::files
