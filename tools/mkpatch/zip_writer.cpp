/*
 * Packs one file or one text into an archive with a single deflated entry. SingleEntryZip opens
 * archive and entry in its constructor, takes the data through write and closes both in finish.
 * Closing writes the last data and the zip directory, so an archive counts as good only once
 * finish returns true; the destructor drops those results and serves the error paths.
 */
#include "tools/mkpatch/zip_writer.h"

#include <minizip/zip.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files/unique_file.h"

namespace mkpatch {

namespace {

// One archive with one open entry; closes (and so finishes) the archive when
// it goes away, so an error path never leaks the handle.
class SingleEntryZip {
 public:
  // PROGRAM: the entry is stored with Unix execute bits, so the launcher
  // makes the unpacked file runnable; other entries are stored as before.
  SingleEntryZip(const std::filesystem::path& archive, const std::string& entry_name,
                 const PatchTime& time, bool program = false) {
    zip_ = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    // A failure of the archive or of the entry leaves entry_open_ false, so is_open answers for
    // both.
    if (!zip_) return;
    zip_fileinfo info{};
    info.tmz_date.tm_year = static_cast<uInt>(time.year);   // full year
    info.tmz_date.tm_mon = static_cast<uInt>(time.month - 1);  // from 0
    info.tmz_date.tm_mday = static_cast<uInt>(time.day);
    info.tmz_date.tm_hour = static_cast<uInt>(time.hour);
    info.tmz_date.tm_min = static_cast<uInt>(time.minute);
    // The zip time field counts in steps of two seconds: 37 becomes 36.
    info.tmz_date.tm_sec = static_cast<uInt>(time.second & ~1);  // DOS time: even
    info.dosDate = 0;  // use tmz_date
    if (!program) {
      entry_open_ = zipOpenNewFileInZip(zip_, entry_name.c_str(), &info, nullptr, 0, nullptr, 0,
                                        nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) == ZIP_OK;
      return;
    }
    // In the zip format the high byte of this field names the system whose attributes the entry
    // carries, and 3 is Unix; it tells a reader to take the mode below as Unix permissions.
    constexpr uLong kMadeOnUnix = 3 << 8;
    constexpr uLong kZipVersion = 20;
    // The Unix mode sits in the upper 16 bits. It is a fixed 0755, whichever execute bit the
    // source has.
    info.external_fa = static_cast<uLong>(S_IFREG | 0755) << 16;
    entry_open_ = zipOpenNewFileInZip4(zip_, entry_name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                       Z_DEFAULT_STRATEGY, nullptr, 0, kMadeOnUnix | kZipVersion,
                                       0) == ZIP_OK;
  }
  ~SingleEntryZip() {
    if (entry_open_) zipCloseFileInZip(zip_);
    if (zip_) zipClose(zip_, nullptr);
  }
  SingleEntryZip(const SingleEntryZip&) = delete;
  SingleEntryZip& operator=(const SingleEntryZip&) = delete;

  bool is_open() const { return entry_open_; }

  bool write(const void* data, std::size_t size) {
    return zipWriteInFileInZip(zip_, data, static_cast<unsigned>(size)) == ZIP_OK;
  }

  bool finish() {
    // Cleared at once, as zip_ is below, so the destructor closes neither a second time even when
    // closing failed. The archive is closed whether or not the entry closed well.
    entry_open_ = false;
    const bool entry_ok = zipCloseFileInZip(zip_) == ZIP_OK;
    const bool zip_ok = zipClose(zip_, nullptr) == ZIP_OK;
    zip_ = nullptr;
    return entry_ok && zip_ok;
  }

 private:
  zipFile zip_ = nullptr;
  bool entry_open_ = false;
};

}  // namespace

bool write_file_archive(const std::filesystem::path& archive, const std::string& entry_name,
                        const std::filesystem::path& source, std::uint64_t expected_size,
                        const PatchTime& time, std::string& error, Sha256* content_hash) {
  const platform::files::UniqueFile in(std::fopen(source.c_str(), "rb"));
  if (!in) {
    error = "cannot open " + source.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // The mode is read from the open handle, so it belongs to the same file as the bytes even if the
  // path is replaced meanwhile.
  if (fstat(fileno(in.get()), &st) != 0) {
    error = "cannot read " + source.string() + ": " + std::strerror(errno);
    return false;
  }
  SingleEntryZip zip(archive, entry_name, time, (st.st_mode & 0111) != 0);
  if (!zip.is_open()) {
    error = "cannot create " + archive.string();
    return false;
  }
  std::vector<unsigned char> block(64 * 1024);
  std::uint64_t total = 0;
  while (true) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), in.get());
    if (got == 0) break;
    total += got;
    if (content_hash) content_hash->Update(block.data(), got);
    if (!zip.write(block.data(), got)) {
      error = "cannot write " + archive.string();
      return false;
    }
  }
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
  if (std::ferror(in.get())) {
    error = "cannot read " + source.string() + ": " + std::strerror(errno);
    return false;
  }
  if (total != expected_size) {
    error = source.string() + " changed while it was archived; run again";
    return false;
  }
  if (!zip.finish()) {
    error = "cannot write " + archive.string();
    return false;
  }
  return true;
}

bool write_text_archive(const std::filesystem::path& archive, const std::string& entry_name,
                        std::string_view text, const PatchTime& time, std::string& error) {
  SingleEntryZip zip(archive, entry_name, time);
  // Empty text skips write and gives an entry of no bytes. The order matters: finish may run only
  // on an open entry.
  if (!zip.is_open() || (!text.empty() && !zip.write(text.data(), text.size())) || !zip.finish()) {
    error = "cannot write " + archive.string();
    return false;
  }
  return true;
}

}  // namespace mkpatch
