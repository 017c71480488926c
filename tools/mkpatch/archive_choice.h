// Which files a run archives again and which keep the previous tree's
// archive, and the time each file is published with.
//
// Launchers fetch a file when its name, size or time to the minute differs
// from their own copy's, so a file whose bytes changed but whose size and
// patch minute did not (fixed and published again within a minute) would
// never reach them. Such a file is published a minute after the previous
// tree's time instead of its own. A file whose bytes are the previous tree's
// keeps that tree's time (and its archive, when it is still there) even when
// its own time changed, so that launchers neither fetch it again nor fall
// back to a minute a changed copy had before. Bytes are compared by the
// hashes of the previous tree's manifest; without them a file counts as
// changed.
//
// Does not implement: writing the archives (tree_writer.h).
#pragma once

#include <cstddef>
#include <string>

#include "tools/mkpatch/plan.h"
#include "tools/mkpatch/previous_tree.h"

namespace mkpatch {

struct ArchiveChoices {
  std::size_t to_write = 0;
  std::size_t to_reuse = 0;
  std::size_t changed = 0;  // files added or changed since the previous tree
  std::size_t moved = 0;    // of them, published a minute past the previous tree's time
};

// Decides for every file of `plan`. `previous` may be null; `reuse` false
// archives every file again (--full) while times are still decided by the
// previous tree. Reads the files whose bytes must be compared; false with
// a reason when one cannot be read. With `content_names` an earlier archive
// is reused under whatever path it had.
bool choose_archives(PatchPlan& plan, const PreviousTree* previous, bool reuse, bool content_names,
                     ArchiveChoices& choices, std::string& error);

// "./data/a.txt (changed)" and the like: one file's line in the run's report.
std::string choice_text(const PlannedFile& file);

}  // namespace mkpatch
