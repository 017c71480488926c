// The command line of quorvanel-mkpatch.
//
// Implements: parsing, the help text, and the checks of every value against
// what the launcher reads (version text, addresses, file list name). Does
// not implement: anything that touches the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/mkpatch/version_file.h"

namespace mkpatch {

inline constexpr int kDefaultValidDays = 30;
inline constexpr int kMaxValidDays = 3650;
inline constexpr int kDefaultKeepVersions = 3;
inline constexpr int kMaxKeepVersions = 1000;

// How archives and the file list are named (layout.h).
enum class Naming {
  content,  // archives after their bytes, the file list after the serial: a tree folder keeps several trees
  fixed,    // the same names in every tree: a new tree replaces the old one whole
};

struct Settings {
  std::filesystem::path client;
  std::filesystem::path out;
  std::filesystem::path previous;     // empty: the old tree at `out`, if any
  std::filesystem::path delete_list;  // empty: an empty delete list
  VersionInfo version;                // what the version file says
  std::string version_folder;         // where the version address points in the tree
  std::string patch_folder;           // where the patch addresses point
  bool full = false;                  // archive every file again
  bool quiet = false;                 // no progress lines
  bool verbose = false;               // name every file archived
  bool dry_run = false;               // say what would be done, write nothing
  std::filesystem::path sign_key;     // empty: the manifest is written unsigned
  std::uint64_t serial = 0;           // 0: chosen by the run (manifest_plan.h)
  int valid_days = kDefaultValidDays; // until the manifest expires
  std::string channel;                // named in the manifest; empty: none
  int manifest_format = 2;            // 1: the format of launchers that know no channels
  Naming naming = Naming::content;
  int keep_versions = kDefaultKeepVersions;  // trees a --prune keeps, the new one included
  bool prune = false;                        // remove what only older trees name
};

enum class ParseResult { ok, help, program_version, bad_usage };

// On bad_usage every problem is in `errors`.
ParseResult parse_command_line(int argc, char** argv, Settings& settings,
                               std::vector<std::string>& errors);

std::string help_text();

}  // namespace mkpatch
