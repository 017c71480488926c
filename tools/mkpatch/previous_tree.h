// A tree written by an earlier run, whose archives can be reused for files
// that have not changed since.
//
// Implements: reading its version file, its zipped file list and the list,
// and the reuse rule: same name, size, time and archive path, and the
// archive still there with the size the list gives. Does not implement:
// copying or linking the archives (tree_writer.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "tools/mkpatch/file_list.h"

namespace mkpatch {

class PreviousTree {
 public:
  // False with a reason when `tree` holds no readable version file at
  // `version_folder` or its file list cannot be read.
  bool load(const std::filesystem::path& tree, const std::string& version_folder,
            std::string& error);

  // The earlier archive for an unchanged file, or an empty path.
  std::filesystem::path reusable_archive(const ListEntry& wanted) const;

  std::size_t size() const { return entries_.size(); }

 private:
  std::filesystem::path patch_folder_;
  std::map<std::string, ListEntry> entries_;  // by name
};

}  // namespace mkpatch
