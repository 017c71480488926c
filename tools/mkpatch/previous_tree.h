// A tree written by an earlier run, whose archives can be reused for files
// that have not changed since.
//
// Implements: reading its version file, its zipped file list and the list,
// and the reuse rule: same name, size, time and archive path, and the
// archive still there with the size the list gives; reading its manifest,
// whose serial the next tree must pass, whose hashes of unchanged files
// and reused archives need not be computed again, and whose file hashes tell
// whether a file's bytes changed. Does not implement: deciding times and
// reuse (archive_choice.h), copying or linking the archives (tree_writer.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "launcher/patch/manifest.h"
#include "tools/mkpatch/file_list.h"

namespace mkpatch {

// The manifest of the tree at `tree`. False with a reason when the tree has
// no version file, or its manifest is missing or unreadable.
bool read_tree_manifest(const std::filesystem::path& tree, const std::string& version_folder,
                        Manifest& manifest, std::string& error);

// The path, relative to `tree`, of the zipped file list its version file
// names; false with a reason when it names none.
bool read_tree_list_archive(const std::filesystem::path& tree, const std::string& version_folder,
                            std::string& list_archive, std::string& error);

class PreviousTree {
 public:
  PreviousTree() = default;
  PreviousTree(const PreviousTree&) = delete;
  PreviousTree& operator=(const PreviousTree&) = delete;

  // False with a reason when `tree` holds no readable version file at
  // `version_folder` or its file list cannot be read. A tree without a
  // readable manifest loads; its hashes are then computed again.
  bool load(const std::filesystem::path& tree, const std::string& version_folder,
            std::string& error);

  // The earlier archive for an unchanged file, or an empty path. With
  // `same_path` its archive path must be the wanted one too (fixed names).
  std::filesystem::path reusable_archive(const ListEntry& wanted, bool same_path) const;

  // For a file whose archive `reusable_archive` gave: the hashes of the file
  // and of that archive as the earlier manifest records them, when it does
  // with the same sizes.
  bool earlier_hashes(const ListEntry& wanted, Sha256Digest& file, Sha256Digest& archive) const;

  // Its list line for `name`, or null.
  const ListEntry* entry(const std::string& name) const;

  // The hash of the file `name` as the earlier manifest records it, when it
  // does with `size`.
  bool earlier_file_hash(const std::string& name, std::uint64_t size, Sha256Digest& file) const;

  // The version text of its version file.
  const std::string& version() const { return version_; }

  std::size_t size() const { return entries_.size(); }

 private:
  std::filesystem::path patch_folder_;
  std::string version_;
  std::map<std::string, ListEntry> entries_;  // by name
  Manifest manifest_;
  std::unique_ptr<ManifestLookup> manifest_files_, manifest_archives_;
};

}  // namespace mkpatch
