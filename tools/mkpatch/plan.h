// What a run will publish: every client file with its list line, decided and
// checked before anything is written.
//
// Implements: the scan, the layout, the list entries (patch time, archive
// path, line lengths), the list order, the delete list and its checks.
// Does not implement: writing (tree_writer.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/patch/sha256.h"
#include "tools/mkpatch/client_scan.h"
#include "tools/mkpatch/file_list.h"
#include "tools/mkpatch/layout.h"
#include "tools/mkpatch/options.h"

namespace mkpatch {

// What a file is to the tree it replaces (archive_choice.h).
enum class FileChange {
  added,    // not in the previous tree, or no previous tree
  changed,  // other bytes, or other size or time where the bytes are not known
  same,     // the previous tree's bytes: published with its time
};

struct PlannedFile {
  ClientFile file;
  ListEntry entry;       // zip_size is filled in when the archive exists
  std::string entry_name;  // the name stored in the archive
  Sha256Digest file_sha256{};     // filled in with zip_size
  Sha256Digest archive_sha256{};
  // The last-write time the archive entry and the list line give: the
  // file's own, or one the previous tree decides (archive_choice.h).
  std::int64_t published_mtime = 0;
  FileChange change = FileChange::added;
  bool moved_a_minute = false;            // published a minute past the previous tree's time
  std::filesystem::path earlier_archive;  // the previous tree's archive to reuse; empty: archive it
};

struct PatchPlan {
  std::vector<PlannedFile> files;  // in list order
  std::vector<std::string> delete_entries;
  std::unique_ptr<TreeLayout> layout;
  std::vector<std::string> problems;  // any problem refuses the run
  std::vector<std::string> warnings;
};

// `client` absolute with symlinks resolved; `own` the tool's folders to skip.
PatchPlan plan_patch(const Settings& settings, const std::filesystem::path& client,
                     const OwnOutput& own);

// Empty when the server line and the launcher's own scan line for the entry
// both fit; otherwise why not.
std::string line_problem(const ListEntry& entry);

}  // namespace mkpatch
