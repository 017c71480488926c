// The server file list: one line per client file, five fields separated by
// the byte 0x03 and ended by a line feed.
//
// Implements: writing the lines, the length limit the launcher reads them
// with (patch_format::kMaxTextLength, checked for the server line and for the
// line its own scan will write for the same file), and reading a list back
// (previous trees). Does not implement: zipping the list (zip_writer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mkpatch {

struct ListEntry {
  std::string name;        // "./" + path below the client folder
  std::string time;        // 14 digits, patch time
  std::uint64_t size = 0;  // bytes
  std::uint64_t zip_size = 0;
  std::string archive;     // "./" + archive path below the patch address
};

// The line in the server list, line feed included.
std::string server_line(const ListEntry& entry);
// The line the launcher's own folder scan writes for the same file once it
// is installed: the path twice and archive size 0. Its time field has the
// same length as ours.
std::string local_line(const ListEntry& entry);

std::string list_text(const std::vector<ListEntry>& entries);

// Reads a list as written by server_line. False, with the line number in
// error, when a line does not have five well-formed fields.
bool parse_list(std::string_view text, std::vector<ListEntry>& entries, std::string& error);

}  // namespace mkpatch
