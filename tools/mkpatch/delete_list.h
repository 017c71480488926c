// The delete list "dellist": files and folders the launcher removes from the
// client before every update, one per line.
//
// Implements: reading the operator's list, the launcher's rules for a line
// (at most 32 characters with its line feed; "*folder" removes the files
// directly inside a folder; only relative paths inside the client folder),
// writing the list, and telling whether an entry removes a published file.
// Does not implement: any deletion.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mkpatch {

// Empty when the launcher applies the entry as written; otherwise why not.
std::string delete_entry_problem(std::string_view entry);

// One entry per line; a carriage return before the line feed and empty lines
// are dropped. Every refused line goes into `problems` with its number.
// False when the file cannot be read.
bool read_delete_list(const std::filesystem::path& file, std::vector<std::string>& entries,
                      std::vector<std::string>& problems);

std::string delete_list_text(const std::vector<std::string>& entries);

// Whether the entry removes the client file at `path` ("data/ui/main.ini"),
// matched without regard to letter case as the launcher's files are.
bool deletes_file(std::string_view entry, std::string_view path);

}  // namespace mkpatch
