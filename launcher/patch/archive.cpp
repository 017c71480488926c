// Extraction of the patch server's zip archives next to themselves, from
// their files or from memory (where the download loop keeps all but the
// largest; memory_zip.h), the same way.
//
// Every log text here is written without a time stamp: it continues the line
// that the update run began for the archive ("/unzOpen", "E " per file, ...).
// The unpacking itself (UnpackArchive, unpack_archive.h) only collects them;
// UnzipArchive writes them to the log.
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
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <minizip/unzip.h>
#include <optional>
#include <string>
#include <sys/time.h>

#include "launcher/app/update_log.h"
#include "launcher/patch/folder_lock.h"
#include "launcher/patch/inside_path.h"
#include "launcher/patch/memory_zip.h"
#include "launcher/patch/size_caps.h"
#include "launcher/patch/unpack_archive.h"
#include "launcher/patch/unz_file.h"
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

// Appends a printf-style text to an archive's log texts.
void Log(std::string& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Log(std::string& log, const char* format, ...) {
  char text[1024];
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0) log.append(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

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
  std::string* log;                   // the archive's log texts
  PreparedFiles* prepared;            // null: each entry renamed at once
  bool conflict = false;              // PREPARED's claim refused an entry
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
  if (unzGetCurrentFileInfo64(zip, &entry.info, name, room - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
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
bool CopyEntry(unzFile zip, int out, const unz_file_info64& info, std::string& log) {
  char block[kBlockSize];
  unsigned long long copied = 0;
  while (true) {
    const int n = unzReadCurrentFile(zip, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      Log(log, "%d", n);
      unzCloseCurrentFile(zip);
      return false;
    }
    if (copied + static_cast<unsigned>(n) > info.uncompressed_size) {
      // More than declared: the declared sizes are what was checked.
      Log(log, "Size Error(%llu/%llu)", copied + static_cast<unsigned>(n),
          static_cast<unsigned long long>(info.uncompressed_size));
      unzCloseCurrentFile(zip);
      return false;
    }
    for (int done = 0; done < n;) {
      const ssize_t written = ::write(out, block + done, static_cast<std::size_t>(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        Log(log, "WriteFile Error");
        unzCloseCurrentFile(zip);
        return false;
      }
      done += static_cast<int>(written);
    }
    copied += static_cast<unsigned>(n);
  }
  const int closed = unzCloseCurrentFile(zip);
  if (copied != info.uncompressed_size) {
    Log(log, "Size Error(%llu/%llu)", copied, static_cast<unsigned long long>(info.uncompressed_size));
    return false;
  }
  if (closed != UNZ_OK) {
    Log(log, "%d", closed);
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
std::string ListedEntryOf(const char* archive, const char* file) {
  if (file == nullptr) return {};
  auto relative = [](const char* path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::size_t skip = 0;
    while (skip < text.size() &&
           (text[skip] == '/' || (text[skip] == '.' && skip + 1 < text.size() && text[skip + 1] == '/'))) {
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
          Log(*unpacking.log, "/Unpacked Size(%llu > %lld)", stated, static_cast<long long>(size.bytes));
          return false;
        }
        if (size.exact && stated != allowed) {
          Log(*unpacking.log, "/Unpacked Size(%llu != %lld)", stated, static_cast<long long>(size.bytes));
          return false;
        }
      } else {
        declared = SaturatedAdd(declared, stated);
        const unsigned long long bound = by_file ? others_bound() : allowed;
        if (declared > bound || (!by_file && size.bytes < 0)) {
          Log(*unpacking.log, "/Unpacked Size(%llu > %lld)", declared,
              static_cast<long long>(by_file ? bound : size.bytes));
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
    Log(*unpacking.log, "/Unpacked Size(%llu != %lld)", declared, static_cast<long long>(size.bytes));
    return false;
  }
  if (entries > 0 && unzGoToFirstFile(zip) != UNZ_OK) {
    Log(*unpacking.log, "/unzGoToFirstFile");
    return false;
  }
  return true;
}

// The last-write time of an entry: its stored date, from patch time to the
// local clock, as a file time. False (EINVAL) when the date does not convert.
bool EntryFileTime(const unz_file_info64& info, tz::FileTime& utc_ft) {
  SystemTime time = StoredTime(info.tmu_date);
  SystemTime local{};
  if (cQuorvanelUpdate::PatchTimeToLocal(time, local)) time = local;
  tz::FileTime local_ft = 0;
  return tz::system_time_to_file_time(time, &local_ft) && tz::local_file_time_to_file_time(local_ft, &utc_ft);
}

// Sets the open file FD's last-write time to UTC_FT.
bool SetWriteTime(int fd, tz::FileTime utc_ft) {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  tz::file_time_to_unix(utc_ft, &seconds, &nanoseconds);
  const timespec times[2] = {timespec{0, UTIME_OMIT},
                             timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
  return ::futimens(fd, times) == 0;
}

// Marks the open file FD as a program: each read bit gains its execute bit.
bool SetExecutable(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const mode_t mode = st.st_mode & 07777;
  const mode_t wanted = mode | ((mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
  return wanted == mode || ::fchmod(fd, wanted) == 0;
}

// Writes the open entry ENTRY to a temporary file beside OUTPUT and renames
// it over OUTPUT, or leaves it prepared. False, with the log text written,
// when it cannot.
bool ReplaceWithEntry(unzFile zip, Unpacking& unpacking, const CurrentEntry& entry, std::string output) {
  std::string& log = *unpacking.log;
  if (unpacking.prepared != nullptr && !unpacking.prepared->Claim(output)) {
    unzCloseCurrentFile(zip);
    unpacking.conflict = true;
    return false;
  }
  struct stat old {};
  const bool has_old = ::lstat(output.c_str(), &old) == 0;
  if (has_old && S_ISDIR(old.st_mode)) {
    Log(log, "CreateFile Error(%d)", EISDIR);
    unzCloseCurrentFile(zip);
    return false;
  }
  auto temporary = std::make_unique<TemporaryFile>(output + kUnpackingSuffix);
  if (!temporary->Create()) {
    const int error = errno;
    unzCloseCurrentFile(zip);
    // A sub-folder the archive names but does not exist: the entry is not
    // written, like one whose file cannot be created.
    if (error == ENOENT && HasSeparator(entry.name)) {
      Log(log, "SetFileTime Error(%d)", kNotWritten);
      return true;
    }
    Log(log, "CreateFile Error(%d)", error);
    return false;
  }
  // The old file's permission bits stay, writable by its owner (a read-only
  // file is replaced and the new one is not read-only).
  if (has_old && S_ISREG(old.st_mode)) ::fchmod(temporary->fd(), (old.st_mode & 0777) | S_IWUSR);

  if (!CopyEntry(zip, temporary->fd(), entry.info, log)) return false;
  // Mode and time are set on the open file: no path is looked up again.
  const int chmod_error = IsStoredAsProgram(entry.info) && !SetExecutable(temporary->fd()) ? errno : 0;
  tz::FileTime utc_ft = 0;
  bool time_set = true;
  int time_error = 0;
  if (!EntryFileTime(entry.info, utc_ft)) {
    time_error = EINVAL;
  } else if (!SetWriteTime(temporary->fd(), utc_ft)) {
    time_error = errno;
    time_set = false;
  }
  if (!temporary->Close()) {
    Log(log, "WriteFile Error");
    return false;
  }
  Log(log, "E ");
  if (chmod_error != 0) Log(log, "/chmod(%d)", chmod_error);
  // A date that does not convert leaves the file its write time; the next
  // run finds it outdated and fetches it again.
  if (time_error != 0) Log(log, "SetFileTime Error(%d)", time_error);
  if (!time_set) return false;
  if (unpacking.prepared != nullptr) {
    unpacking.prepared->Add(std::move(temporary), std::move(output));
    return true;
  }
  if (!temporary->MoveTo(output)) {
    Log(log, "MoveFile Error(%d)", errno);
    return false;
  }
  return true;
}

// Unpacks the current entry of ZIP for UNPACKING.
bool UnzipEntry(unzFile zip, Unpacking& unpacking) {
  CurrentEntry entry;
  if (!ReadCurrentEntry(zip, unpacking, entry)) {
    Log(*unpacking.log, "/unzGetCurrentFileInfo");
    return false;
  }
  if (unzOpenCurrentFile(zip) != UNZ_OK) {
    Log(*unpacking.log, "/unzOpenCurrentFile");
    unzCloseCurrentFile(zip);
    return false;
  }
  if (!entry.writable) {
    unzCloseCurrentFile(zip);
    Log(*unpacking.log, "SetFileTime Error(%d)", kNotWritten);
    return true;
  }
  return ReplaceWithEntry(zip, unpacking, entry, files::resolve(entry.path));
}

// Unpacks every entry of ZIP for UNPACKING, bounded by SIZE.
bool UnzipOpened(unzFile zip, Unpacking& unpacking, const UnpackSize& size, const std::string& listed_entry) {
  std::string& log = *unpacking.log;
  unz_global_info global{};
  if (unzGetGlobalInfo(zip, &global) != UNZ_OK) {
    Log(log, "/unzGetGlobalInfo");
    return false;
  }
  if (!DeclaredSizeFits(zip, global.number_entry, unpacking, size, listed_entry)) return false;
  for (uLong i = 0; i < global.number_entry; ++i) {
    if (!UnzipEntry(zip, unpacking)) {
      if (!unpacking.conflict) Log(log, "/UnzipCurrentFile");
      return false;
    }
    if (i + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK) {
      Log(log, "/unzGoToNextFile : i,%d gi.number_entry,%d", static_cast<int>(i),
          static_cast<int>(global.number_entry));
      return false;
    }
  }
  return true;
}

}  // namespace

TemporaryFile::~TemporaryFile() {
  fd_.reset();
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool TemporaryFile::Create() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd_ || errno != EEXIST || ::unlink(path_.c_str()) != 0) break;
  }
  return static_cast<bool>(fd_);
}

bool TemporaryFile::Close() { return fd_.close(); }

bool TemporaryFile::MoveTo(const std::string& target) {
  if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
  path_.clear();
  return true;
}

bool PreparedFiles::Claim(std::string& target) {
  std::string folded = platform::ascii_case::ToLower(target);
  const auto earlier = positions_.find(folded);
  if (earlier != positions_.end()) {
    File& file = files_[earlier->second];
    target = file.target;
    file.file.reset();  // its file goes before the new one is made
    positions_.erase(earlier);
    return true;
  }
  if (claimed_.count(folded) > 0) return true;
  if (claim_ && !claim_(folded)) return false;
  claimed_.insert(std::move(folded));
  return true;
}

void PreparedFiles::Add(std::unique_ptr<TemporaryFile> file, std::string target) {
  positions_[platform::ascii_case::ToLower(target)] = files_.size();
  files_.push_back(File{std::move(file), std::move(target)});
}

void PreparedFiles::Clear() {
  files_.clear();
  positions_.clear();
}

bool PreparedFiles::Commit() {
  for (File& file : files_) {
    if (file.file && !file.file->MoveTo(file.target)) {
      const int error = errno;
      Clear();
      errno = error;
      return false;
    }
  }
  Clear();
  return true;
}

std::string ListedEntry(const char* archive, const char* file) { return ListedEntryOf(archive, file); }

bool ArchivePath(const char* work_dir, const char* archive, std::string& path) {
  const char* relative = archive;
  if (std::strncmp(relative, "//", 2) == 0 || std::strncmp(relative, "./", 2) == 0) relative += 2;
  path.assign(work_dir).append("/").append(relative);
  return IsInsidePath(relative) && path.size() < kPathSize;
}

bool UnpackArchive(bool in_memory, const std::string& archive_file, std::string_view bytes,
                   const UnpackPlace& place, const UnpackSize& size, const std::string& listed_entry,
                   std::string& log, PreparedFiles* prepared, bool* conflict) {
  ZipMemory memory{bytes};
  const UnzFile zip(in_memory ? OpenZipInMemory(memory) : unzOpen64(archive_file.c_str()));
  if (!zip) {
    Log(log, "/unzOpen");
    return false;
  }
  const bool leads_out = place.folder_leads_out.has_value() ? *place.folder_leads_out
                                                            : place.bounds->leads_out(place.folder + "x");
  if (leads_out) {
    Log(log, "/Outside(%s)", place.folder.c_str());
    return false;
  }
  Unpacking unpacking{place.folder.c_str(), place.bounds, place.in_game_folder, &log, prepared};
  const bool unpacked = UnzipOpened(zip.get(), unpacking, size, listed_entry);
  if (conflict != nullptr) *conflict = unpacking.conflict;
  return unpacked;
}

namespace {

// UnpackArchive for the update object: its log texts written at once.
bool UnpackLogged(bool in_memory, const std::string& archive_file, std::string_view bytes, UnpackPlace place,
                  const UnpackSize& size, const char* archive) {
  std::string log;
  const bool unpacked = UnpackArchive(in_memory, archive_file, bytes, place, size,
                                      ListedEntry(archive, size.file), log, nullptr);
  WriteLogText(log, /*flush=*/true);
  return unpacked;
}

}  // namespace

bool cQuorvanelUpdate::UnzipArchive(const char* archive, UnpackSize size) {
  std::string path;
  if (!ArchivePath(m_szWorkDir, archive, path)) {
    WriteLogRawFlush("/unzOpen");
    return false;
  }
  const std::string archive_path = files::resolve(path);
  // Entries are written next to the archive.
  const files::SplitPath parts = files::split_path(archive_path);
  UnpackPlace place;
  place.folder = parts.drive + parts.dir;
  place.bounds = &WorkDirBounds();
  place.in_game_folder = IsGameFolder(place.folder.c_str());
  return UnpackLogged(/*in_memory=*/false, archive_path, {}, std::move(place), size, archive);
}

bool cQuorvanelUpdate::UnzipArchive(const char* archive, std::string_view bytes, UnpackSize size) {
  std::string path;
  if (!ArchivePath(m_szWorkDir, archive, path)) {
    WriteLogRawFlush("/unzOpen");
    return false;
  }
  // Entries are written where the archive would lie: its folder exists, so
  // only the folder is resolved.
  const files::SplitPath parts = files::split_path(path);
  UnpackPlace place;
  place.folder = files::resolve(parts.drive + parts.dir);
  place.bounds = &WorkDirBounds();
  place.in_game_folder = IsGameFolder(place.folder.c_str());
  return UnpackLogged(/*in_memory=*/true, {}, bytes, std::move(place), size, archive);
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
