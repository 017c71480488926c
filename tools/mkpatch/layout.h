// Where everything goes in the tree, and the names that must not clash.
//
// The launcher fetches the version file and the delete list from the version
// address, the zipped file list from patch address + "/" + name + ".zip",
// and each archive from patch address + "/" + archive path; each archive
// lands at the same path in the player's client folder, is unpacked there
// and deleted. So an archive path, and the names of a partial download of it
// (patch_format::kPartialSuffix), must clash neither with a client file
// or folder (letter case ignored, as the launcher matches names) nor with
// another file of the tree.
//
// Archive names come in two kinds. Content names ("path.HASH.zip", HASH the
// first 16 hex digits of the archive's SHA-256) never stand for other bytes,
// so a cache may keep them for good and several trees share one folder; the
// archive path is only known once the archive is written, so the plan holds
// a placeholder of the same length ("path.xxxxxxxxxxxxxxxx.zip") until then.
// Fixed names ("path.zip") are the same in every tree.
//
// Implements: the tree paths, the choice of archive paths (with ".N" after
// the path when a name is taken), and the refusal of client names the
// launcher uses for its own temporary files. Does not implement: writing.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/patch/manifest.h"
#include "launcher/patch/patch_format.h"
#include "launcher/patch/sha256.h"
#include "tools/mkpatch/client_scan.h"

namespace mkpatch {

struct LayoutFolders {
  std::string version_folder;  // "" = the tree itself
  std::string patch_folder;
  std::string file_list;       // name of the server file list
  bool content_names = true;   // archives named after their content
};

// Where the record of the trees a folder holds lives, in the tree.
inline constexpr char kTreeRecord[] = "mkpatch-trees";

// The placeholder's hash digits, and the content name that replaces them.
inline constexpr std::size_t kContentHashDigits = 16;
std::string content_archive_path(const std::string& placeholder, const Sha256Digest& archive_sha256);

class TreeLayout {
 public:
  // Adds a text to `problems` for every client name that cannot be published.
  TreeLayout(const LayoutFolders& folders, const ClientScan& client,
             std::vector<std::string>& problems);

  // Paths relative to the tree.
  std::string version_file() const { return in_folder(folders_.version_folder, patch_format::kVersionFile); }
  std::string delete_list() const { return in_folder(folders_.version_folder, patch_format::kDeleteList); }
  std::string list_archive() const {
    return in_patch_folder(folders_.file_list + patch_format::kListArchiveExtension);
  }
  std::string manifest() const { return in_patch_folder(ManifestName(folders_.file_list)); }
  std::string manifest_signature() const { return manifest() + std::string(kSignatureSuffix); }
  std::string index_page() const { return in_patch_folder("index.html"); }
  std::string tree_record() const { return kTreeRecord; }
  bool content_names() const { return folders_.content_names; }
  std::string in_patch_folder(const std::string& path) const {
    return in_folder(folders_.patch_folder, path);
  }

  // The archive path (below the patch address) for a client file; false with
  // a reason when no free name exists.
  bool assign_archive(const std::string& file_path, std::string& archive, std::string& problem);

 private:
  enum class Kind { file, folder };
  enum class Claim { free, taken, blocked };

  static std::string in_folder(const std::string& folder, const std::string& path) {
    return folder.empty() ? path : folder + "/" + path;
  }
  Claim check_tree_path(const std::string& path) const;
  // Whether a client name would clash with the archive of this file, or a
  // download of it: the name itself, or for content names any hash.
  bool clashes_with_client(const std::string& candidate) const;
  void add_tree_path(const std::string& path);

  LayoutFolders folders_;
  std::map<std::string, Kind> tree_;   // folded tree paths
  std::set<std::string> client_;       // folded client paths, archives included
};

}  // namespace mkpatch
