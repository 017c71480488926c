// The temporary folder a tree is written into, beside its final place, so
// that a refused or failed run leaves the old tree (or nothing) behind.
//
// Implements: creating it with the permissions of a normal folder, putting
// it in place of the old tree in one step (an atomic exchange where the file
// system offers it), and removing it when the run does not get that far.
#pragma once

#include <filesystem>
#include <string>

namespace mkpatch {

class StagingTree {
 public:
  StagingTree() = default;
  ~StagingTree();
  StagingTree(const StagingTree&) = delete;
  StagingTree& operator=(const StagingTree&) = delete;

  // Name prefix of the temporary folders for `tree`, made in its parent.
  static std::string temp_prefix(const std::filesystem::path& tree);

  bool create(const std::filesystem::path& tree, std::string& error);
  const std::filesystem::path& path() const { return staging_; }

  // Replaces `tree` with the staging folder and removes the old tree.
  bool commit(std::string& error);

 private:
  std::filesystem::path tree_;
  std::filesystem::path staging_;
};

}  // namespace mkpatch
