/*
 * Settles for each planned file whether it was added, changed or kept, and which time its list
 * entry carries. choose_archives runs choose over the plan in order; choose compares sizes first,
 * then list times, and hashes bytes only when the sizes agree but the times differ. The verdicts
 * stay in the PlannedFile, from which choice_text words the report. A failed read ends the loop at
 * once, with earlier files already decided.
 */
#include "tools/mkpatch/archive_choice.h"

#include "launcher/patch/sha256.h"
#include "tools/mkpatch/patch_time.h"

namespace mkpatch {

namespace {

constexpr std::int64_t kMinute = 60;
// Fixed-width digits from year to minute, so comparing them as text orders times. Against an old
// time of 10:15:40, a new 10:15:55 compares equal and is published at 10:16:40, while 10:16:05 is
// later and keeps its own time.
constexpr std::size_t kMinuteDigits = 12;  // "YYYYMMDDhhmm" of a list time

// A false return means the comparison failed, not that the bytes differ; that answer is in `same`.
bool same_bytes_as_before(PlannedFile& planned, const PreviousTree& previous, bool& same,
                          std::string& error) {
  same = false;
  Sha256Digest earlier{};
  if (!previous.earlier_file_hash(planned.entry.name, planned.entry.size, earlier)) return true;
  std::uint64_t size = 0;
  if (!Sha256OfFile(planned.file.source.c_str(), planned.file_sha256, size, error)) return false;
  // Otherwise the planned size and the hash would describe different contents.
  if (size != planned.file.size) {
    error = planned.file.source.string() + " changed while it was read; run again";
    return false;
  }
  same = planned.file_sha256 == earlier;
  return true;
}

void publish_at(PlannedFile& planned, std::int64_t mtime) {
  planned.published_mtime = mtime;
  planned.entry.time = list_time_text(to_patch_time(mtime));
}

bool choose(PlannedFile& planned, const PreviousTree& previous, bool reuse, bool content_names,
            std::string& error) {
  ListEntry& entry = planned.entry;
  const ListEntry* old = previous.entry(entry.name);
  std::int64_t old_mtime = 0;
  if (!old || !list_time_seconds(old->time, old_mtime)) return true;  // added
  planned.change = FileChange::changed;
  if (old->size != entry.size) return true;

  if (old->time == entry.time) {
    planned.change = FileChange::same;
  } else {
    bool same = false;
    if (!same_bytes_as_before(planned, previous, same, error)) return false;
    if (same) {
      planned.change = FileChange::same;
      publish_at(planned, old_mtime);
    } else if (entry.time.compare(0, kMinuteDigits, old->time, 0, kMinuteDigits) <= 0) {
      // Not later to the minute: launchers holding the previous bytes
      // would take these for theirs.
      publish_at(planned, old_mtime + kMinute);
      planned.moved_a_minute = true;
    }
  }
  // Has to follow publish_at: the lookup gets the entry with the previous tree's time already
  // restored.
  if (reuse && planned.change == FileChange::same)
    planned.earlier_archive = previous.reusable_archive(entry, !content_names);
  return true;
}

}  // namespace

bool choose_archives(PatchPlan& plan, const PreviousTree* previous, bool reuse, bool content_names,
                     ArchiveChoices& choices, std::string& error) {
  choices = {};
  for (PlannedFile& planned : plan.files) {
    if (previous && !choose(planned, *previous, reuse, content_names, error)) return false;
    if (planned.change != FileChange::same) ++choices.changed;
    if (planned.moved_a_minute) ++choices.moved;
    if (planned.earlier_archive.empty()) {
      ++choices.to_write;
    } else {
      ++choices.to_reuse;
    }
  }
  return true;
}

std::string choice_text(const PlannedFile& file) {
  std::string text = file.entry.name;
  switch (file.change) {
    case FileChange::added:
      return text + " (new)";
    case FileChange::same:
      return text + (file.earlier_archive.empty() ? " (unchanged)" : " (unchanged, archive reused)");
    case FileChange::changed:
      break;
  }
  if (!file.moved_a_minute) return text + " (changed)";
  return text + " (changed; same size and patch minute as in the previous tree: published at " +
         file.entry.time + " patch time, a minute later, so that launchers fetch it)";
}

}  // namespace mkpatch
