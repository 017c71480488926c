// Writing a planned tree into its staging folder.
//
// Implements: one archive per file (or the earlier archive, hard-linked or
// copied, for an unchanged file), the zipped file list, the version file,
// the delete list and the index page of the patch folder. Does not
// implement: putting the tree in place (staging.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/mkpatch/plan.h"
#include "tools/mkpatch/previous_tree.h"
#include "tools/mkpatch/version_file.h"

namespace mkpatch {

struct WriteCounts {
  std::size_t written = 0;
  std::size_t reused = 0;
  std::uint64_t archive_bytes = 0;
};

// `previous` may be null. Fills in each entry's archive size.
bool write_tree(const std::filesystem::path& staging, PatchPlan& plan, const VersionInfo& version,
                const PreviousTree* previous, bool progress, WriteCounts& counts,
                std::string& error);

}  // namespace mkpatch
