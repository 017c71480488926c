// The version file: "key=value" lines that tell the launcher the server's
// version, the notice page, the name of the server file list and the patch
// addresses.
//
// Implements: writing it, the limits of its values, and reading one back the
// way the launcher reads it (previous trees). Does not implement: checks of
// the addresses themselves (urls.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mkpatch {

// The launcher keeps every value in a 260-byte buffer.
inline constexpr std::size_t kMaxValue = 259;
// It stores at most 16 patch addresses and stops reading at a 17th.
inline constexpr std::size_t kMaxPatchUrls = 16;
// The version a fresh install reports before its first update.
inline constexpr std::string_view kFirstRunVersion = "First Version.";

struct VersionInfo {
  std::string version;
  std::string notice;      // empty: no "notice" line
  std::string file_list;   // name of the server file list
  std::vector<std::string> patch_urls;
};

std::string version_file_text(const VersionInfo& info);

// Keys before the first "=", values up to ";", both trimmed, keys in any
// letter case, last line wins, at most 16 patch lines.
VersionInfo parse_version_file(std::string_view text);

// Empty when the text arrives unchanged as a value; otherwise why not.
std::string value_problem(std::string_view value);

// value_problem plus what a server version must be.
std::string version_problem(std::string_view version);

}  // namespace mkpatch
