#include "tools/mkpatch/previous_tree.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "tools/mkpatch/client_scan.h"
#include "tools/mkpatch/urls.h"
#include "tools/mkpatch/version_file.h"
#include "tools/mkpatch/zip_reader.h"

namespace fs = std::filesystem;

namespace mkpatch {

bool PreviousTree::load(const fs::path& tree, const std::string& version_folder,
                        std::string& error) {
  const fs::path version_path = version_folder.empty() ? tree / "version" : tree / version_folder / "version";
  std::ifstream in(version_path, std::ios::binary);
  if (!in) {
    error = "no version file at " + version_path.string();
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const VersionInfo info = parse_version_file(text.str());

  std::string folder;
  if (info.patch_urls.empty() || !patch_url_problem(info.patch_urls.front(), folder).empty() ||
      info.file_list.empty()) {
    error = version_path.string() + " names no usable patch address or file list";
    return false;
  }
  patch_folder_ = folder.empty() ? tree : tree / folder;

  std::string list;
  if (!read_archive_entry(patch_folder_ / (info.file_list + ".zip"), info.file_list, list, error)) {
    return false;
  }
  std::vector<ListEntry> entries;
  if (!parse_list(list, entries, error)) {
    error = info.file_list + " of " + tree.string() + ": " + error;
    return false;
  }
  for (auto& e : entries) {
    std::string name = e.name;
    entries_.emplace(std::move(name), std::move(e));
  }
  return true;
}

fs::path PreviousTree::reusable_archive(const ListEntry& wanted) const {
  const auto it = entries_.find(wanted.name);
  if (it == entries_.end()) return {};
  const ListEntry& old = it->second;
  if (old.size != wanted.size || old.time != wanted.time || old.archive != wanted.archive) return {};

  const fs::path archive = patch_folder_ / wanted.archive.substr(2);
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(archive, ec)) || !file_stamp(archive, size, mtime) ||
      size != old.zip_size) {
    return {};
  }
  return archive;
}

}  // namespace mkpatch
