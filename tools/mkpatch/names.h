// Which client file names the launcher can list, match and fetch.
//
// Implements: the per-character rules for paths that go into a file list and
// become part of an archive address. Does not implement: the letter-case
// folding the launcher matches names with (platform/ascii_case), the
// line-length limit (file_list.h) or the names reserved by the tree layout
// (layout.h).
#pragma once

#include <string>
#include <string_view>

namespace mkpatch {

// Empty when every character of the relative path (folders separated by "/")
// can travel through a file list and an address; otherwise why not.
std::string path_problem(std::string_view relative_path);

}  // namespace mkpatch
