// Writing a planned tree into its staging folder.
//
// Implements: one archive per file (or the earlier archive, hard-linked or
// copied, where archive_choice.h chose it), the zipped file list, the version file,
// the delete list, the index page of the patch folder, and the manifest of
// all of it with its signature when the plan signs. Each client file is read
// once, for its archive and its hash together; an unchanged file whose
// hashes the earlier manifest gives is not read at all. Does not implement:
// putting the tree in place (staging.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/mkpatch/manifest_plan.h"
#include "tools/mkpatch/plan.h"
#include "tools/mkpatch/previous_tree.h"
#include "tools/mkpatch/version_file.h"

namespace mkpatch {

struct WriteCounts {
  std::size_t written = 0;
  std::size_t reused = 0;
  std::uint64_t archive_bytes = 0;
};

// `previous` may be null; it gives the hashes of reused archives. Fills in
// each entry's archive size and hashes, and with content names its archive
// path; an archive whose content name the staging folder already holds (a
// kept tree's, kept_trees.h) is not written again. `tree_record`, when not
// empty, is the record of the trees the folder holds. The version file is
// written last.
bool write_tree(const std::filesystem::path& staging, PatchPlan& plan, const VersionInfo& version,
                const ManifestPlan& manifest, const PreviousTree* previous, bool progress,
                const std::string& tree_record, WriteCounts& counts, std::string& error);

}  // namespace mkpatch
