#include "tools/mkpatch/tree_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include "tools/mkpatch/delete_list.h"
#include "tools/mkpatch/interrupt.h"
#include "tools/mkpatch/patch_time.h"
#include "tools/mkpatch/progress.h"
#include "tools/mkpatch/zip_writer.h"

namespace fs = std::filesystem;

namespace mkpatch {

namespace {

constexpr std::string_view kIndexPage =
    "<!DOCTYPE html>\n<title>Patch server</title>\n<p>Patch files for the launcher.</p>\n";

bool make_parent(const fs::path& file, std::string& error) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) error = "cannot create " + file.parent_path().string() + ": " + ec.message();
  return !ec;
}

bool write_text(const fs::path& file, std::string_view text, std::string& error) {
  if (!make_parent(file, error)) return false;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) error = "cannot write " + file.string();
  return static_cast<bool>(out);
}

// The earlier archive keeps its inode where it can: no bytes are copied.
bool reuse(const fs::path& earlier, const fs::path& archive, std::string& error) {
  if (!make_parent(archive, error)) return false;
  if (::link(earlier.c_str(), archive.c_str()) == 0) return true;
  std::error_code ec;
  fs::copy_file(earlier, archive, ec);
  if (ec) error = "cannot copy " + earlier.string() + ": " + ec.message();
  return !ec;
}

bool write_archive(const fs::path& archive, PlannedFile& planned, std::string& error) {
  if (!make_parent(archive, error)) return false;
  const ClientFile& file = planned.file;
  if (!write_file_archive(archive, planned.entry_name, file.source, file.size,
                          to_patch_time(file.mtime), error)) {
    return false;
  }
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  if (!file_stamp(file.source, size, mtime) || size != file.size || mtime != file.mtime) {
    error = file.source.string() + " changed while it was archived; run again";
    return false;
  }
  return true;
}

bool write_archives(const fs::path& staging, PatchPlan& plan, const PreviousTree* previous,
                    bool show_progress, WriteCounts& counts, std::string& error) {
  Progress progress(plan.files.size(), show_progress);
  std::size_t done = 0;
  for (auto& planned : plan.files) {
    if (interrupted()) {
      error = "interrupted";
      return false;
    }
    ListEntry& entry = planned.entry;
    const fs::path archive = staging / plan.layout->in_patch_folder(entry.archive.substr(2));
    const fs::path earlier = previous ? previous->reusable_archive(entry) : fs::path();
    if (!earlier.empty()) {
      if (!reuse(earlier, archive, error)) return false;
      ++counts.reused;
    } else {
      if (!write_archive(archive, planned, error)) return false;
      ++counts.written;
    }
    std::uint64_t zip_size = 0;
    std::int64_t mtime = 0;
    if (!file_stamp(archive, zip_size, mtime)) {
      error = "cannot read " + archive.string() + ": " + std::strerror(errno);
      return false;
    }
    if (zip_size > kMaxFileSize) {
      error = "the archive of \"" + planned.file.path + "\" is 2 GiB or more; the launcher's lists cannot hold its size";
      return false;
    }
    entry.zip_size = zip_size;
    if (auto why = line_problem(entry); !why.empty()) {
      error = "\"" + planned.file.path + "\": " + why;
      return false;
    }
    counts.archive_bytes += zip_size;
    progress.step(++done);
  }
  return true;
}

}  // namespace

bool write_tree(const fs::path& staging, PatchPlan& plan, const VersionInfo& version,
                const PreviousTree* previous, bool progress, WriteCounts& counts,
                std::string& error) {
  if (!write_archives(staging, plan, previous, progress, counts, error)) return false;

  std::vector<ListEntry> entries;
  entries.reserve(plan.files.size());
  for (const auto& f : plan.files) entries.push_back(f.entry);
  const fs::path list_archive = staging / plan.layout->list_archive();
  if (!make_parent(list_archive, error) ||
      !write_text_archive(list_archive, version.file_list, list_text(entries),
                          to_patch_time(std::time(nullptr)), error)) {
    return false;
  }
  return write_text(staging / plan.layout->version_file(), version_file_text(version), error) &&
         write_text(staging / plan.layout->delete_list(), delete_list_text(plan.delete_entries), error) &&
         write_text(staging / plan.layout->index_page(), kIndexPage, error);
}

}  // namespace mkpatch
