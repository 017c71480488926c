/*
 * Fills a staging folder from a plan, in an order set by what each step needs from the one before.
 * write_archives places the archives and completes the plan's entries with sizes, hashes and, with
 * content names, final paths; the zipped list is made from those entries, and the manifest hashes
 * that list from disk. A failed step ends the run with its reason in error, and what was written
 * so far stays for the folder's owner to remove.
 */
#include "tools/mkpatch/tree_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include "launcher/patch/manifest.h"
#include "launcher/patch/patch_format.h"
#include "launcher/patch/sha256.h"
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

// A file of the staging folder may be a hard link into the live tree (a kept
// file, kept_trees.h): every write makes a new file in its place.
void unlink_old(const fs::path& file) {
  // Removing a name that does not exist is no error, so callers need not test for the file first.
  // Only this name goes: a live tree linked to the same inode keeps its bytes.
  std::error_code ignored;
  fs::remove(file, ignored);
}

bool write_text(const fs::path& file, std::string_view text, std::string& error) {
  if (!make_parent(file, error)) return false;
  unlink_old(file);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // close() flushes what is still buffered and sets the fail state if that fails, so the one test
  // after it covers opening, writing and flushing.
  out.close();
  if (!out) error = "cannot write " + file.string();
  return static_cast<bool>(out);
}

// The earlier archive keeps its inode where it can: no bytes are copied.
bool reuse(const fs::path& earlier, const fs::path& archive, std::string& error) {
  if (!make_parent(archive, error)) return false;
  // link() and copy_file both refuse a target that exists, so a caller that may meet a kept
  // archive under this name must test for it first. The copy serves where no link can be made,
  // such as across file systems.
  if (::link(earlier.c_str(), archive.c_str()) == 0) return true;
  std::error_code ec;
  fs::copy_file(earlier, archive, ec);
  if (ec) error = "cannot copy " + earlier.string() + ": " + ec.message();
  return !ec;
}

bool write_archive(const fs::path& archive, PlannedFile& planned, std::string& error) {
  if (!make_parent(archive, error)) return false;
  unlink_old(archive);
  const ClientFile& file = planned.file;
  Sha256 content;
  if (!write_file_archive(archive, planned.entry_name, file.source, file.size,
                          to_patch_time(planned.published_mtime), error, &content)) {
    return false;
  }
  planned.file_sha256 = content.Finish();
  // A byte count alone would miss an edit that keeps the length: 100 planned bytes rewritten as
  // 100 others pass write_file_archive, but the changed mtime stops the run here.
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  if (!file_stamp(file.source, size, mtime) || size != file.size || mtime != file.mtime) {
    error = file.source.string() + " changed while it was archived; run again";
    return false;
  }
  return true;
}

// A client file whose earlier archive is reused, when the earlier manifest
// does not give its hash.
bool hash_client_file(PlannedFile& planned, std::string& error) {
  std::uint64_t size = 0;
  if (!Sha256OfFile(planned.file.source.c_str(), planned.file_sha256, size, error)) return false;
  if (size != planned.file.size) {
    error = planned.file.source.string() + " changed while it was read; run again";
    return false;
  }
  return true;
}

// The archive written under its placeholder takes its content name, unless
// a kept tree's archive already has that name (and so the same bytes).
bool place_content_archive(const fs::path& written, const fs::path& named, std::string& error) {
  std::error_code ec;
  // symlink_status looks at the name itself, so even a dangling link counts as taken. Without this
  // test rename would replace the kept archive; the placeholder is dropped instead, so that it
  // does not stay beside it.
  if (fs::exists(fs::symlink_status(named, ec))) {
    fs::remove(written, ec);
    return true;
  }
  fs::rename(written, named, ec);
  if (ec) error = "cannot rename " + written.string() + ": " + ec.message();
  return !ec;
}

bool write_manifest(const fs::path& staging, const PatchPlan& plan, const VersionInfo& version,
                    const ManifestPlan& settings, std::string_view delete_list, std::string& error) {
  // The list archive and every entry's zip_size and archive_sha256 must be final by now, since
  // they are recorded as they stand. archives holds the list first and then one item per planned
  // file, while files holds the planned files alone, so files[0] pairs with archives[1].
  Manifest manifest;
  manifest.version = version.version;
  manifest.serial = settings.serial;
  manifest.expires = settings.expires;
  // The tree it belongs to; format 1 names none (the manifest is written in
  // format 1 when it has no file list).
  if (settings.format >= 2) manifest.file_list = version.file_list;
  manifest.channel = settings.channel;
  manifest.dellist_size = static_cast<std::uint32_t>(delete_list.size());
  manifest.dellist_sha256 = Sha256Of(delete_list);

  // The file list first: a launcher fetches it before any archive.
  const fs::path list_archive = staging / plan.layout->list_archive();
  ManifestEntry list{"./" + version.file_list + patch_format::kListArchiveExtension};
  std::uint64_t list_size = 0;
  if (!Sha256OfFile(list_archive.c_str(), list.sha256, list_size, error)) return false;
  // The manifest takes sizes in 32 bits, so the limit must be tested before the cast below could
  // cut the value.
  if (list_size > kMaxManifestEntrySize) {
    error = "the zipped file list is 2 GiB or more";
    return false;
  }
  list.size = static_cast<std::uint32_t>(list_size);
  manifest.archives.push_back(std::move(list));
  for (const auto& f : plan.files) {
    manifest.archives.push_back({f.entry.archive, static_cast<std::uint32_t>(f.entry.zip_size), f.archive_sha256});
  }
  for (const auto& f : plan.files) {
    manifest.files.push_back({f.entry.name, static_cast<std::uint32_t>(f.entry.size), f.file_sha256});
  }

  // Never publish a manifest the launcher would refuse.
  const std::string text = ManifestText(manifest);
  Manifest check;
  if (!ParseManifest(text, check, error)) {
    error = "the manifest would not be readable (" + error + ")";
    return false;
  }
  const fs::path path = staging / plan.layout->manifest();
  if (!write_text(path, text, error)) return false;
  if (!settings.sign) return true;
  return write_text(staging / plan.layout->manifest_signature(),
                    signature_file(text, path.filename().string(), settings), error);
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
    // substr(2) drops the leading "./" that list paths carry: "./ui/a.zip" becomes "ui/a.zip".
    fs::path archive = staging / plan.layout->in_patch_folder(entry.archive.substr(2));
    const fs::path& earlier = planned.earlier_archive;
    const bool content = plan.layout->content_names();
    // Becomes true once planned.archive_sha256 is set, so that no archive is hashed twice.
    bool hashed = false;
    std::uint64_t zip_size = 0;
    if (!earlier.empty() && previous) {
      // With hashes from the earlier manifest neither file is read. Otherwise the client file is
      // hashed here, and the archive either here, for a content name, or after the branches.
      hashed = previous->earlier_hashes(entry, planned.file_sha256, planned.archive_sha256);
      if (!hashed && !hash_client_file(planned, error)) return false;
      // A content name needs the archive's hash before the archive is placed.
      if (content && !hashed && !Sha256OfFile(earlier.c_str(), planned.archive_sha256, zip_size, error)) {
        return false;
      }
      hashed = hashed || content;
      if (content) {
        entry.archive = content_archive_path(entry.archive, planned.archive_sha256);
        archive = staging / plan.layout->in_patch_folder(entry.archive.substr(2));
      }
      // Under a content name, an archive already in the staging folder has the same bytes and is
      // left alone; linking onto it would fail.
      if (!(content && fs::exists(archive)) && !reuse(earlier, archive, error)) return false;
      ++counts.reused;
    } else {
      // A content name depends on the finished bytes, so the archive is written under the planned
      // path, hashed and then renamed. entry.archive must change before place_content_archive is
      // called, because the target path is built from it.
      if (!write_archive(archive, planned, error)) return false;
      if (content) {
        if (!Sha256OfFile(archive.c_str(), planned.archive_sha256, zip_size, error)) return false;
        hashed = true;
        entry.archive = content_archive_path(entry.archive, planned.archive_sha256);
        if (!place_content_archive(archive, staging / plan.layout->in_patch_folder(entry.archive.substr(2)),
                                   error)) {
          return false;
        }
        archive = staging / plan.layout->in_patch_folder(entry.archive.substr(2));
      }
      ++counts.written;
    }
    // Still unhashed here are only trees without content names: a new archive, or a reused one
    // whose hashes the earlier manifest did not give.
    if (!hashed && !Sha256OfFile(archive.c_str(), planned.archive_sha256, zip_size, error)) return false;
    std::int64_t mtime = 0;
    // The size is read here for every case, since reuse with known hashes has not set zip_size.
    if (!file_stamp(archive, zip_size, mtime)) {
      error = "cannot read " + archive.string() + ": " + std::strerror(errno);
      return false;
    }
    if (zip_size > kMaxFileSize) {
      error = "the archive of \"" + planned.file.path + "\" is 2 GiB or more; the launcher's lists cannot hold its size";
      return false;
    }
    entry.zip_size = zip_size;
    // The line can be checked only now, when its archive path and size are final.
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
                const ManifestPlan& manifest, const PreviousTree* previous, bool progress,
                const std::string& tree_record, WriteCounts& counts, std::string& error) {
  if (!write_archives(staging, plan, previous, progress, counts, error)) return false;

  // Copied only after write_archives: a list made sooner would lack the final archive sizes and,
  // with content names, the final paths.
  std::vector<ListEntry> entries;
  entries.reserve(plan.files.size());
  for (const auto& f : plan.files) entries.push_back(f.entry);
  const fs::path list_archive = staging / plan.layout->list_archive();
  // Creating an archive over an existing file would truncate it in place, and with it a live
  // tree's linked list.
  unlink_old(list_archive);
  if (!make_parent(list_archive, error) ||
      !write_text_archive(list_archive, version.file_list, list_text(entries),
                          to_patch_time(std::time(nullptr)), error)) {
    return false;
  }
  // One string serves both the file on disk and the size and hash in the manifest, so the two
  // cannot differ.
  const std::string delete_list = delete_list_text(plan.delete_entries);
  if (!tree_record.empty() && !write_text(staging / plan.layout->tree_record(), tree_record, error))
    return false;
  // The version file last: what it names is all there before it.
  return write_text(staging / plan.layout->delete_list(), delete_list, error) &&
         write_text(staging / plan.layout->index_page(), kIndexPage, error) &&
         write_manifest(staging, plan, version, manifest, delete_list, error) &&
         write_text(staging / plan.layout->version_file(), version_file_text(version), error);
}

}  // namespace mkpatch
