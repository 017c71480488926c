// Extraction of the patch server's zip archives next to themselves, from
// their files or from memory (where the download loop keeps all but the
// largest; memory_zip.h), the same way.
//
// Every log text here is written without a time stamp: it continues the line
// that the update run began for the archive ("/unzOpen", "E " per file, ...).
// Each unpacked file gets the entry's time, converted from patch time to the
// local clock, as its last-write time.
//
// A file is replaced whole or not at all: an entry is written to
// "<target>.unpacking" in the target's folder, and only when all its bytes
// arrived, the archive's check of them passed (a damaged deflate stream can
// end an entry early without any error; a CRC error shows only when the entry
// is closed) and its time and mode are set, it is renamed over the target. A
// killed run leaves the old file and a leftover that the next run deletes; a
// hard link elsewhere keeps the old content; a running program is replaced
// the way Linux allows it (its process keeps the old image). A target that
// cannot be replaced (a folder in its place, a folder that may not be
// written) fails the archive. The temporary files are not flushed to disk
// one by one: that would cost milliseconds per file, and a killed process
// loses nothing that was written.
//
// Entries that are not written, as if their file could not be created: a
// name that begins with a separator, holds a drive or a ".." component, or
// reaches its folder through a link that leads out of the game folder; one
// whose sub-folder does not exist (sub-folders are not made here).
//
// Before anything is written, the sizes the archive declares are held
// against what the caller allows: the entry of the listed file against the
// listed size, the other entries together against the free space of the
// disk; without a listed file, all entries together against the cap. Skipped
// entries count nothing. So a bomb, whatever ratio or zip64 sizes it uses,
// fails before its first byte reaches the disk, and no entry writes more
// than it declared.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstdio>
#include <cstring>
#include <minizip/unzip.h>
#include <optional>
#include <string>

#include "launcher/app/update_log.h"
#include "launcher/patch/folder_lock.h"
#include "launcher/patch/inside_path.h"
#include "launcher/patch/memory_zip.h"
#include "launcher/patch/size_caps.h"
#include "launcher/patch/update.h"
#include "platform/ascii_case/ascii_case.h"
#include "platform/files/bounds.h"
#include "platform/files/disk_space.h"
#include "platform/files/files.h"
#include "platform/files/folder.h"
#include "platform/timezone/timezone.h"

namespace files = platform::files;
namespace tz = platform::timezone;
using platform::clock::SystemTime;

namespace {

constexpr std::size_t kPathSize = 260;
// Bytes per read of an entry, each written at once (the output is not
// buffered again).
constexpr int kBlockSize = 64 * 1024;
// What the log shows for an entry that is not written: the error of a file
// that is not open, as where its file cannot be created.
constexpr int kNotWritten = EBADF;

// Whether the archive was made on a Unix system and stores the entry with an
// execute bit: the game client and the programs beside it. Archives made on
// Windows carry no such bits, so their files stay plain files.
bool IsStoredAsProgram(const unz_file_info64& info) {
  constexpr uLong kMadeOnUnix = 3;
  const uLong unix_mode = info.external_fa >> 16;
  return (info.version >> 8) == kMadeOnUnix && (unix_mode & 0111) != 0;
}

std::uint16_t Field(uInt value) { return value > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(value); }

// The entry's stored date as a calendar record (the archive counts months
// from 0); out-of-range values stay out of range and fail conversion later.
SystemTime StoredTime(const tm_unz& date) {
  SystemTime t{};
  t.year = Field(date.tm_year);
  t.month = Field(date.tm_mon + 1);
  t.day = Field(date.tm_mday);
  t.hour = Field(date.tm_hour);
  t.minute = Field(date.tm_min);
  t.second = Field(date.tm_sec);
  return t;
}

bool HasSeparator(const char* name) { return std::strpbrk(name, "/\\") != nullptr; }

// What the unpacking of one archive knows beside its entries.
struct Unpacking {
  const char* folder;                 // the target folder, with its trailing separator
  const files::FolderBounds* bounds;  // the game folder
  bool in_game_folder;                // the target folder is the game folder itself
};

// The current entry: its information and its output path (the folder, then
// the stored name in the room left in a 260-byte path).
struct CurrentEntry {
  unz_file_info64 info{};
  char path[kPathSize] = {};
  const char* name = path;
  // Written only when the whole stored name fit, holds no NUL, stays inside
  // the target folder and does not reach a folder through a link out.
  bool writable = false;
};

// Reads the current entry of ZIP for UNPACKING; false when minizip cannot.
bool ReadCurrentEntry(unzFile zip, const Unpacking& unpacking, CurrentEntry& entry) {
  const std::size_t folder_length = strnlen(unpacking.folder, kPathSize - 1);
  std::memcpy(entry.path, unpacking.folder, folder_length);
  char* name = entry.path + folder_length;
  entry.name = name;
  const uLong room = static_cast<uLong>(kPathSize - folder_length);
  if (unzGetCurrentFileInfo64(zip, &entry.info, name, room - 1, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  entry.writable = entry.info.size_filename > 0 && entry.info.size_filename < room - 1 &&
                   std::strlen(name) == entry.info.size_filename && IsInsidePath(name);
  // The update lock of the folder is held by its file: replacing that would
  // let a second run in.
  if (entry.writable && unpacking.in_game_folder && IsFolderLockPath(name)) entry.writable = false;
  // The target folder itself was checked by the caller; a sub-folder in the
  // name may be a link of its own.
  if (entry.writable && HasSeparator(name)) {
    entry.writable = !unpacking.bounds->leads_out(files::resolve(entry.path));
  }
  return true;
}

// Copies the open entry into OUT. On failure the log text is written and the
// caller deletes the output.
bool CopyEntry(unzFile zip, int out, const unz_file_info64& info) {
  char block[kBlockSize];
  unsigned long long copied = 0;
  while (true) {
    const int n = unzReadCurrentFile(zip, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      WriteLogRawFlush("%d", n);
      unzCloseCurrentFile(zip);
      return false;
    }
    if (copied + static_cast<unsigned>(n) > info.uncompressed_size) {
      // More than declared: the declared sizes are what was checked.
      WriteLogRawFlush("Size Error(%llu/%llu)", copied + static_cast<unsigned>(n),
                       static_cast<unsigned long long>(info.uncompressed_size));
      unzCloseCurrentFile(zip);
      return false;
    }
    for (int done = 0; done < n;) {
      const ssize_t written = ::write(out, block + done, static_cast<std::size_t>(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        WriteLogRawFlush("WriteFile Error");
        unzCloseCurrentFile(zip);
        return false;
      }
      done += static_cast<int>(written);
    }
    copied += static_cast<unsigned>(n);
  }
  const int closed = unzCloseCurrentFile(zip);
  if (copied != info.uncompressed_size) {
    WriteLogRawFlush("Size Error(%llu/%llu)", copied, static_cast<unsigned long long>(info.uncompressed_size));
    return false;
  }
  if (closed != UNZ_OK) {
    WriteLogRawFlush("%d", closed);
    return false;
  }
  return true;
}

unsigned long long SaturatedAdd(unsigned long long a, unsigned long long b) {
  return b > ~0ull - a ? ~0ull : a + b;
}

// The entry name of the listed file FILE ("./data/ui/main.ini") in the
// archive ARCHIVE ("./data/ui/main.zip"), whose entries go to its folder:
// "main.ini". Empty when the file does not lie in or below that folder.
std::string ListedEntry(const char* archive, const char* file) {
  if (file == nullptr) return {};
  auto relative = [](const char* path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::size_t skip = 0;
    while (skip < text.size() && (text[skip] == '/' || (text[skip] == '.' && skip + 1 < text.size() &&
                                                         text[skip + 1] == '/'))) {
      ++skip;
    }
    return text.substr(skip);
  };
  const std::string archive_path = relative(archive);
  const std::string file_path = relative(file);
  const std::size_t slash = archive_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : archive_path.substr(0, slash + 1);
  if (file_path.size() <= folder.size() ||
      !platform::ascii_case::EqualNoCase(std::string_view(file_path).substr(0, folder.size()), folder)) {
    return {};
  }
  return file_path.substr(folder.size());
}

bool IsListedEntry(const char* name, const std::string& listed) {
  if (listed.empty()) return false;
  std::string normal(name);
  std::replace(normal.begin(), normal.end(), '\\', '/');
  return platform::ascii_case::EqualNoCase(normal, listed);
}

// Holds the sizes the entries declare against SIZE, reading the directory
// as the unpacking will: the listed file's entry (LISTED) against the listed
// size, the others together against the free space of the disk; without a
// listed file every entry together against SIZE. False, with the log text
// written, when the archive may not be unpacked. A directory that cannot be
// read to its end is left to the unpacking, which stops at the same entry:
// every entry it writes has been counted here.
bool DeclaredSizeFits(unzFile zip, uLong entries, const Unpacking& unpacking, const UnpackSize& size,
                      const std::string& listed) {
  const unsigned long long allowed = size.bytes > 0 ? static_cast<unsigned long long>(size.bytes) : 0;
  const bool by_file = size.file != nullptr;
  // Read at the first other entry: most archives hold only the listed file.
  std::optional<unsigned long long> others_allowed;
  const auto others_bound = [&] {
    if (!others_allowed) {
      const std::optional<std::uint64_t> free = files::free_bytes(unpacking.folder);
      others_allowed = free ? *free : static_cast<unsigned long long>(kUnlistedArchiveCap);
    }
    return *others_allowed;
  };
  unsigned long long declared = 0;  // without a listed file: all; else the others
  bool whole = true;
  for (uLong i = 0; i < entries; ++i) {
    CurrentEntry entry;
    if (!ReadCurrentEntry(zip, unpacking, entry)) {
      whole = false;
      break;
    }
    if (entry.writable) {
      const unsigned long long stated = entry.info.uncompressed_size;
      if (by_file && IsListedEntry(entry.name, listed)) {
        if (size.bytes < 0 || stated > allowed) {
          WriteLogRawFlush("/Unpacked Size(%llu > %lld)", stated, static_cast<long long>(size.bytes));
          return false;
        }
        if (size.exact && stated != allowed) {
          WriteLogRawFlush("/Unpacked Size(%llu != %lld)", stated, static_cast<long long>(size.bytes));
          return false;
        }
      } else {
        declared = SaturatedAdd(declared, stated);
        const unsigned long long bound = by_file ? others_bound() : allowed;
        if (declared > bound || (!by_file && size.bytes < 0)) {
          WriteLogRawFlush("/Unpacked Size(%llu > %lld)", declared, static_cast<long long>(by_file ? bound : size.bytes));
          return false;
        }
      }
    }
    if (i + 1 < entries && unzGoToNextFile(zip) != UNZ_OK) {
      whole = false;
      break;
    }
  }
  if (!by_file && size.exact && whole && (declared != allowed || size.bytes < 0)) {
    WriteLogRawFlush("/Unpacked Size(%llu != %lld)", declared, static_cast<long long>(size.bytes));
    return false;
  }
  if (entries > 0 && unzGoToFirstFile(zip) != UNZ_OK) {
    WriteLogRawFlush("/unzGoToFirstFile");
    return false;
  }
  return true;
}

// The path the transfer gave ARCHIVE below WORK_DIR: one "/", then the path
// without its leading "//" or "./". False when it would leave the folder or
// not fit.
bool ArchivePath(const char* work_dir, const char* archive, char (&path)[kPathSize]) {
  const char* relative = archive;
  if (std::strncmp(relative, "//", 2) == 0 || std::strncmp(relative, "./", 2) == 0) relative += 2;
  const int length = std::snprintf(path, sizeof path, "%s/%s", work_dir, relative);
  return IsInsidePath(relative) && length >= 0 && static_cast<std::size_t>(length) < sizeof path;
}

// Removes the temporary file of an entry when it goes out of scope, unless
// it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // Creates the file anew (a leftover of that name is replaced). False with
  // errno set.
  bool Create() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ >= 0 || errno != EEXIST || ::unlink(path_.c_str()) != 0) break;
    }
    return fd_ >= 0;
  }
  // Closes the file; false when the last writes failed.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  // Renames the file over TARGET; false with errno set.
  bool MoveTo(const std::string& target) {
    if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// The last-write time of an entry: its stored date, from patch time to the
// local clock, as a file time. False (EINVAL) when the date does not convert.
bool EntryFileTime(cQuorvanelUpdate& update, const unz_file_info64& info, tz::FileTime& utc_ft) {
  SystemTime time = StoredTime(info.tmu_date);
  SystemTime local{};
  if (update.PatchTimeToLocal(time, local)) time = local;
  tz::FileTime local_ft = 0;
  return tz::system_time_to_file_time(time, &local_ft) && tz::local_file_time_to_file_time(local_ft, &utc_ft);
}

// Writes the open entry ENTRY to a temporary file beside OUTPUT and renames
// it over OUTPUT. False, with the log text written, when it cannot.
bool ReplaceWithEntry(cQuorvanelUpdate& update, unzFile zip, const CurrentEntry& entry,
                      const std::string& output) {
  struct stat old {};
  const bool has_old = ::lstat(output.c_str(), &old) == 0;
  if (has_old && S_ISDIR(old.st_mode)) {
    WriteLogRawFlush("CreateFile Error(%d)", EISDIR);
    unzCloseCurrentFile(zip);
    return false;
  }
  TemporaryFile temporary(output + kUnpackingSuffix);
  if (!temporary.Create()) {
    const int error = errno;
    unzCloseCurrentFile(zip);
    // A sub-folder the archive names but does not exist: the entry is not
    // written, like one whose file cannot be created.
    if (error == ENOENT && HasSeparator(entry.name)) {
      WriteLogRawFlush("SetFileTime Error(%d)", kNotWritten);
      return true;
    }
    WriteLogRawFlush("CreateFile Error(%d)", error);
    return false;
  }
  // The old file's permission bits stay, writable by its owner (a read-only
  // file is replaced and the new one is not read-only).
  if (has_old && S_ISREG(old.st_mode)) ::fchmod(temporary.fd(), (old.st_mode & 0777) | S_IWUSR);

  const bool copied = CopyEntry(zip, temporary.fd(), entry.info);
  const bool closed = temporary.Close();
  if (copied && !closed) WriteLogRawFlush("WriteFile Error");
  if (!copied || !closed) return false;
  WriteLogRaw("E ");
  if (IsStoredAsProgram(entry.info) && !files::set_executable(temporary.path())) {
    WriteLogRawFlush("/chmod(%d)", files::last_error());
  }
  tz::FileTime utc_ft = 0;
  if (!EntryFileTime(update, entry.info, utc_ft)) {
    // A date that does not convert leaves the file its write time; the next
    // run finds it outdated and fetches it again.
    WriteLogRawFlush("SetFileTime Error(%d)", EINVAL);
  } else if (!files::set_last_write_time(temporary.path(), utc_ft)) {
    WriteLogRawFlush("SetFileTime Error(%d)", files::last_error());
    return false;
  }
  if (!temporary.MoveTo(output)) {
    WriteLogRawFlush("MoveFile Error(%d)", errno);
    return false;
  }
  return true;
}

// Unpacks the current entry of ZIP for UNPACKING.
bool UnzipEntry(cQuorvanelUpdate& update, unzFile zip, const Unpacking& unpacking) {
  CurrentEntry entry;
  if (!ReadCurrentEntry(zip, unpacking, entry)) {
    WriteLogRawFlush("/unzGetCurrentFileInfo");
    return false;
  }
  if (unzOpenCurrentFile(zip) != UNZ_OK) {
    WriteLogRawFlush("/unzOpenCurrentFile");
    unzCloseCurrentFile(zip);
    return false;
  }
  if (!entry.writable) {
    unzCloseCurrentFile(zip);
    WriteLogRawFlush("SetFileTime Error(%d)", kNotWritten);
    return true;
  }
  return ReplaceWithEntry(update, zip, entry, files::resolve(entry.path));
}

}  // namespace

bool cQuorvanelUpdate::UnzipArchive(const char* archive, UnpackSize size) {
  char path[kPathSize];
  if (!ArchivePath(m_szWorkDir, archive, path)) {
    WriteLogRawFlush("/unzOpen");
    return false;
  }
  const std::string archive_path = files::resolve(path);
  unzFile zip = unzOpen(archive_path.c_str());
  if (zip == nullptr) {
    WriteLogRawFlush("/unzOpen");
    return false;
  }
  // Entries are written next to the archive.
  const files::SplitPath parts = files::split_path(archive_path);
  return UnzipOpened(zip, (parts.drive + parts.dir).c_str(), size, ListedEntry(archive, size.file));
}

bool cQuorvanelUpdate::UnzipArchive(const char* archive, std::string_view bytes, UnpackSize size) {
  char path[kPathSize];
  if (!ArchivePath(m_szWorkDir, archive, path)) {
    WriteLogRawFlush("/unzOpen");
    return false;
  }
  ZipMemory memory{bytes};
  unzFile zip = OpenZipInMemory(memory);
  if (zip == nullptr) {
    WriteLogRawFlush("/unzOpen");
    return false;
  }
  // Entries are written where the archive would lie: its folder exists, so
  // only the folder is resolved.
  const files::SplitPath parts = files::split_path(path);
  const std::string folder = files::resolve(parts.drive + parts.dir);
  return UnzipOpened(zip, folder.c_str(), size, ListedEntry(archive, size.file));
}

bool cQuorvanelUpdate::UnzipOpened(void* archive_handle, const char* folder, UnpackSize size,
                                   const std::string& listed_entry) {
  unzFile zip = static_cast<unzFile>(archive_handle);
  const files::FolderBounds& bounds = WorkDirBounds();
  const Unpacking unpacking{folder, &bounds, IsGameFolder(folder)};
  if (bounds.leads_out(std::string(folder) + "x")) {
    WriteLogRawFlush("/Outside(%s)", folder);
    unzClose(zip);
    return false;
  }
  unz_global_info global{};
  if (unzGetGlobalInfo(zip, &global) != UNZ_OK) {
    WriteLogRawFlush("/unzGetGlobalInfo");
    unzClose(zip);
    return false;
  }
  if (!DeclaredSizeFits(zip, global.number_entry, unpacking, size, listed_entry)) {
    unzClose(zip);
    return false;
  }
  for (uLong i = 0; i < global.number_entry; ++i) {
    if (!UnzipEntry(*this, zip, unpacking)) {
      WriteLogRawFlush("/UnzipCurrentFile");
      unzClose(zip);
      return false;
    }
    if (i + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK) {
      WriteLogRawFlush("/unzGoToNextFile : i,%d gi.number_entry,%d", static_cast<int>(i),
                       static_cast<int>(global.number_entry));
      unzClose(zip);
      return false;
    }
  }
  unzClose(zip);
  return true;
}

bool cQuorvanelUpdate::UnzipCurrentFile(void* archive_handle, const char* target_dir) {
  return UnzipEntry(*this, static_cast<unzFile>(archive_handle),
                    Unpacking{target_dir, &WorkDirBounds(), IsGameFolder(target_dir)});
}

bool cQuorvanelUpdate::IsGameFolder(const char* folder) {
  std::string path = files::resolve(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path == files::resolve(m_szWorkDir);
}

const files::FolderBounds& cQuorvanelUpdate::WorkDirBounds() {
  if (!m_pWorkDirBounds || m_WorkDirBoundsRoot != m_szWorkDir) {
    m_WorkDirBoundsRoot = m_szWorkDir;
    m_pWorkDirBounds = std::make_unique<files::FolderBounds>(m_WorkDirBoundsRoot);
  }
  return *m_pWorkDirBounds;
}
