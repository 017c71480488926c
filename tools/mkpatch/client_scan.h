// The walk over the client folder that finds the files to publish.
//
// Implements: the recursive scan (sorted, so that lists come out the same on
// every run), symbolic links (a link to a file inside the folder is
// published as that file; links to folders and links leading out are
// refused), files too large for the launcher's lists, names it cannot read,
// and leaving out the tool's own output when that lies inside the folder.
// Does not implement: the names reserved by the tree layout (layout.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mkpatch {

// Sizes travel as signed 32-bit numbers.
inline constexpr std::uint64_t kMaxFileSize = 0x7fffffffULL;

struct ClientFile {
  std::string path;              // below the client folder, "/" separated
  std::filesystem::path source;  // the file to read (a link's target)
  std::uint64_t size = 0;
  std::int64_t mtime = 0;        // last-write time, seconds since 1970 UTC
};

// Folders below the client folder that belong to the tool itself.
struct OwnOutput {
  std::vector<std::filesystem::path> folders;  // absolute, symlinks resolved
  std::filesystem::path temp_parent;           // where temporary trees are made
  std::string temp_prefix;                     // their name prefix
  bool contains(const std::filesystem::path& folder) const;
};

struct ClientScan {
  std::vector<ClientFile> files;      // sorted by path
  std::vector<std::string> folders;   // every folder below the root
  std::vector<std::string> problems;  // one text per refused entry
};

// `root` must be absolute with symlinks resolved.
ClientScan scan_client(const std::filesystem::path& root, const OwnOutput& own);

// Size and last-write time of a file; false when it cannot be read.
bool file_stamp(const std::filesystem::path& file, std::uint64_t& size, std::int64_t& mtime);

}  // namespace mkpatch
