/*
 * Reads back a published tree, starting from its version file: that gives the patch folder and the
 * list name, from which the zipped file list and the manifest are found. `load` must succeed
 * before the queries mean anything; it keeps the list lines by name, plus lookups into the
 * manifest if that could be read. The queries then compare a wanted line or name with these
 * records and answer with an empty path, null or false when nothing matches.
 */
#include "tools/mkpatch/previous_tree.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "launcher/patch/patch_format.h"
#include "tools/mkpatch/client_scan.h"
#include "tools/mkpatch/urls.h"
#include "tools/mkpatch/version_file.h"
#include "tools/mkpatch/zip_reader.h"

namespace fs = std::filesystem;

namespace mkpatch {

namespace {

// An empty file gives true and an empty text: inserting no characters sets the fail bit on
// `content`, not on `in`.
bool read_whole(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  text = content.str();
  return static_cast<bool>(in);
}

// The patch folder of the tree and the name of its file list, from its
// version file.
bool read_tree_places(const fs::path& tree, const std::string& version_folder, fs::path& patch_folder,
                      std::string& file_list, std::string& version, std::string& error) {
  const fs::path version_path =
      (version_folder.empty() ? tree : tree / version_folder) / patch_format::kVersionFile;
  std::string text;
  if (!read_whole(version_path, text)) {
    error = "no version file at " + version_path.string();
    return false;
  }
  const VersionInfo info = parse_version_file(text);
  std::string folder;
  // Only the first patch address counts, and the emptiness test must come before front().
  // patch_url_problem returns an empty text for a usable address and leaves its folder in
  // `folder`.
  if (info.patch_urls.empty() || !patch_url_problem(info.patch_urls.front(), folder).empty() ||
      info.file_list.empty()) {
    error = version_path.string() + " names no usable patch address or file list";
    return false;
  }
  patch_folder = folder.empty() ? tree : tree / folder;
  file_list = info.file_list;
  version = info.version;
  return true;
}

bool read_manifest_at(const fs::path& path, Manifest& manifest, std::string& error) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  std::string text;
  // The size is tested before reading, so an oversized file is not loaded into memory; `ec` comes
  // first because `size` means nothing after an error.
  if (ec || size > kMaxManifestSize || !read_whole(path, text)) {
    error = "cannot read the manifest " + path.string();
    return false;
  }
  if (!ParseManifest(text, manifest, error)) {
    error = path.string() + ": " + error;
    return false;
  }
  return true;
}

}  // namespace

bool read_tree_manifest(const fs::path& tree, const std::string& version_folder, Manifest& manifest,
                        std::string& error) {
  fs::path patch_folder;
  std::string file_list, version;
  // && runs left to right: ManifestName needs the `file_list` that the first call fills in.
  return read_tree_places(tree, version_folder, patch_folder, file_list, version, error) &&
         read_manifest_at(patch_folder / ManifestName(file_list), manifest, error);
}

bool read_tree_list_archive(const fs::path& tree, const std::string& version_folder,
                            std::string& list_archive, std::string& error) {
  fs::path patch_folder;
  std::string file_list, version;
  if (!read_tree_places(tree, version_folder, patch_folder, file_list, version, error)) return false;
  // Works on the path text alone, without asking whether the archive exists. The patch folder
  // begins with `tree`, so this just strips that prefix.
  list_archive = (patch_folder / (file_list + patch_format::kListArchiveExtension)).lexically_relative(tree);
  return true;
}

bool PreviousTree::load(const fs::path& tree, const std::string& version_folder,
                        std::string& error) {
  std::string file_list;
  if (!read_tree_places(tree, version_folder, patch_folder_, file_list, version_, error)) return false;

  std::string list;
  if (!read_archive_entry(patch_folder_ / (file_list + patch_format::kListArchiveExtension), file_list, list,
                          error)) {
    return false;
  }
  std::vector<ListEntry> entries;
  if (!parse_list(list, entries, error)) {
    error = file_list + " of " + tree.string() + ": " + error;
    return false;
  }
  for (auto& e : entries) {
    // The key needs its own string, because the line moved into the map keeps its name too. When a
    // name occurs twice the first line stays: emplace does not replace.
    std::string name = e.name;
    entries_.emplace(std::move(name), std::move(e));
  }
  std::string ignored;  // without it the hashes are computed again
  // Failure here does not fail the load: both lookups stay null, which makes the hash queries
  // return false while reusable_archive still works.
  if (read_manifest_at(patch_folder_ / ManifestName(file_list), manifest_, ignored)) {
    manifest_files_ = std::make_unique<ManifestLookup>(manifest_.files);
    manifest_archives_ = std::make_unique<ManifestLookup>(manifest_.archives);
  }
  return true;
}

bool PreviousTree::earlier_hashes(const ListEntry& wanted, Sha256Digest& file, Sha256Digest& archive) const {
  if (!manifest_files_) return false;
  const auto it = entries_.find(wanted.name);
  const ManifestEntry* earlier_file = manifest_files_->Find(wanted.name);
  if (it == entries_.end()) return false;
  const ManifestEntry* earlier_archive = manifest_archives_->Find(it->second.archive);
  // The file's size must agree with `wanted`, the archive's with the old line's zip size, and both
  // paths must match exactly. The time is not compared here, which is why reusable_archive has to
  // accept the file first.
  if (!earlier_file || !earlier_archive || earlier_file->path != wanted.name ||
      earlier_archive->path != it->second.archive || earlier_file->size != wanted.size ||
      earlier_archive->size != it->second.zip_size) {
    return false;
  }
  file = earlier_file->sha256;
  archive = earlier_archive->sha256;
  return true;
}

// The pointer leads into this object's map, so it must not outlive the object.
const ListEntry* PreviousTree::entry(const std::string& name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

// Works from the manifest alone and takes no time, so a file that was merely touched can still be
// compared with its old hash.
bool PreviousTree::earlier_file_hash(const std::string& name, std::uint64_t size, Sha256Digest& file) const {
  if (!manifest_files_) return false;
  const ManifestEntry* earlier = manifest_files_->Find(name);
  if (!earlier || earlier->path != name || earlier->size != size) return false;
  file = earlier->sha256;
  return true;
}

fs::path PreviousTree::reusable_archive(const ListEntry& wanted, bool same_path) const {
  const auto it = entries_.find(wanted.name);
  if (it == entries_.end()) return {};
  const ListEntry& old = it->second;
  // Times are compared as list text, thus to the second. Without `same_path`, an archive stored
  // under another name is still accepted.
  if (old.size != wanted.size || old.time != wanted.time || (same_path && old.archive != wanted.archive)) {
    return {};
  }

  // substr drops the leading "./" of the list's path: "./a/b.zip" becomes "a/b.zip" below the
  // patch folder.
  const fs::path archive = patch_folder_ / old.archive.substr(2);
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link is refused just like a missing file.
  // The size test rules out an archive that was cut short; its contents are not compared here.
  if (!fs::is_regular_file(fs::symlink_status(archive, ec)) || !file_stamp(archive, size, mtime) ||
      size != old.zip_size) {
    return {};
  }
  return archive;
}

}  // namespace mkpatch
