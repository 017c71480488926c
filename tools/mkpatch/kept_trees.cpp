/*
 * Decides which files of the old tree go on living in the new one, and brings them over. Planning
 * reads the record of earlier trees, drops the oldest if pruning is on, and collects the paths the
 * rest need. Carrying then links those paths into the staging folder, and the new record is made
 * from the same plan. All paths in the plan are relative to the tree, so they can be joined to
 * either folder.
 */
#include "tools/mkpatch/kept_trees.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "launcher/patch/manifest.h"
#include "launcher/patch/patch_format.h"
#include "tools/mkpatch/file_list.h"
#include "tools/mkpatch/previous_tree.h"
#include "tools/mkpatch/zip_reader.h"

namespace fs = std::filesystem;

namespace mkpatch {

namespace {

constexpr std::string_view kRecordHeader = "# quorvanel-mkpatch: the trees this folder holds, oldest first\n";

// A path the tool wrote: relative, inside the tree.
bool is_inside(const std::string& path) {
  // Normalizing first exposes a hidden climb: "a/../../b" becomes "../b", whose first part is
  // "..".
  const fs::path p = fs::path(path).lexically_normal();
  return !path.empty() && p.is_relative() && !p.empty() && *p.begin() != "..";
}

// The zipped lists of the trees the folder holds, oldest first.
bool read_record(const fs::path& tree, const TreeLayout& layout, const Settings& settings,
                 std::vector<std::string>& lists, std::string& error) {
  lists.clear();
  const fs::path record = tree / layout.tree_record();
  std::ifstream in(record, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // A failed open alone does not show that the record is missing. The link itself is looked at,
    // so a dangling link counts as a record that cannot be read.
    if (fs::exists(fs::symlink_status(record, ec))) {
      error = "cannot read " + record.string();
      return false;
    }
    // No record: the one tree the version file names, if any.
    std::string list, ignored;
    // A failure here is no error: the folder then counts as holding no earlier tree.
    if (read_tree_list_archive(tree, settings.version_folder, list, ignored)) lists.push_back(list);
    return true;
  }
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    // Later steps join these names to the tree and staging folders, so a path leading outside must
    // stop the run here.
    if (!is_inside(line) || !line.ends_with(patch_format::kListArchiveExtension)) {
      error = record.string() + " names \"" + line + "\", which is no zipped file list inside the tree";
      return false;
    }
    // A list named twice would take two of the places that keep_versions allows.
    if (std::find(lists.begin(), lists.end(), line) == lists.end()) lists.push_back(line);
  }
  return true;
}

// Every file a tree with the zipped list `list` names.
bool add_tree_files(const fs::path& tree, const std::string& list, std::set<std::string>& files,
                    std::string& error) {
  const fs::path list_path(list);
  const fs::path folder = list_path.parent_path();
  // For "patch/files.7.zip" the folder is "patch" and the name "files.7", since stem() takes off
  // the last extension alone.
  const std::string name = list_path.stem().string();  // the list's name, without ".zip"
  std::string text;
  std::vector<ListEntry> entries;
  if (!read_archive_entry(tree / list_path, name, text, error) || !parse_list(text, entries, error)) {
    error = "the tree " + list + " that stays cannot be read (" + error +
            "); nothing is removed while it is unknown what it names";
    return false;
  }
  files.insert(list);
  const std::string manifest = (folder / ManifestName(name)).string();
  files.insert(manifest);
  files.insert(manifest + std::string(kSignatureSuffix));
  for (const ListEntry& e : entries) {
    // The "./" is cut off and the rest set below the list's folder: "./a/b.zip" beside
    // "patch/files.7.zip" gives "patch/a/b.zip". Paths that leave the folder are left out.
    if (e.archive.size() > 2 && is_inside(e.archive.substr(2)))
      files.insert((folder / e.archive.substr(2)).string());
  }
  return true;
}

// Every file of the old tree but those each tree writes anew.
bool add_all_files(const fs::path& tree, const TreeLayout& layout, std::set<std::string>& files,
                   std::string& error) {
  const std::set<std::string> rewritten = {layout.version_file(), layout.delete_list(), layout.index_page(),
                                           layout.tree_record()};
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(tree, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // is_regular_file follows links, so links need their own test to be left out.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::string path = it->path().lexically_relative(tree).string();
    if (!rewritten.contains(path)) files.insert(path);
  }
  if (ec) error = "cannot read the old tree " + tree.string() + ": " + ec.message();
  return !ec;
}

}  // namespace

bool plan_kept_trees(const fs::path& tree, const TreeLayout& layout, const Settings& settings,
                     KeptTrees& kept, std::string& error) {
  kept = {};
  std::error_code ec;
  // Fixed names keep nothing from earlier trees, and a first run has no tree to read; both give an
  // empty plan and success.
  if (settings.naming != Naming::content || !fs::is_directory(tree, ec)) return true;
  std::vector<std::string> lists;
  if (!read_record(tree, layout, settings, lists, error)) return false;
  if (!settings.prune) {
    kept.lists = std::move(lists);
    return add_all_files(tree, layout, kept.files, error);
  }
  // keep_versions counts the new tree too. With 5 lists and keep_versions 3, earlier is 2 and
  // first is 3: the oldest three are dropped and the last two stay.
  const std::size_t earlier = static_cast<std::size_t>(settings.keep_versions - 1);
  const std::size_t first = lists.size() > earlier ? lists.size() - earlier : 0;
  kept.dropped = first;
  kept.lists.assign(lists.begin() + static_cast<std::ptrdiff_t>(first), lists.end());
  for (const std::string& list : kept.lists) {
    if (!add_tree_files(tree, list, kept.files, error)) return false;
  }
  return true;
}

bool carry_kept_files(const fs::path& tree, const fs::path& staging, const KeptTrees& kept,
                      std::string& error) {
  for (const std::string& file : kept.files) {
    const fs::path from = tree / file;
    const fs::path to = staging / file;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(from, ec)))
      continue;  // a signature never written, and the like
    fs::create_directories(to.parent_path(), ec);
    if (ec) {
      error = "cannot create " + to.parent_path().string() + ": " + ec.message();
      return false;
    }
    // A link shares its bytes with the old tree, so writing into a carried file in place would
    // change the old tree as well. The copy steps in where linking fails, for example across file
    // systems. Both refuse an existing target, so this must run before anything else puts these
    // paths into staging.
    if (::link(from.c_str(), to.c_str()) == 0) continue;
    fs::copy_file(from, to, ec);
    if (ec) {
      error = "cannot keep " + from.string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

std::string tree_record_text(const KeptTrees& kept, const TreeLayout& layout) {
  std::string text(kRecordHeader);
  for (const std::string& list : kept.lists) {
    // The new tree's list is taken out of the earlier ones, so that it stands once and last, as
    // the newest.
    if (list != layout.list_archive()) text += list + "\n";
  }
  return text + layout.list_archive() + "\n";
}

}  // namespace mkpatch
