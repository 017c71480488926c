// Extraction of the patch server's zip archives next to themselves, from
// their files or from memory (where the download loop keeps all but the
// largest; memory_zip.h), the same way.
//
// Every log text here is written without a time stamp: it continues the line
// that the update run began for the archive ("/unzOpen", "E " per file, ...).
// Each unpacked file gets the entry's time, converted from patch time to the
// local clock, as its last-write time.
//
// An entry counts as unpacked only when all its bytes arrived and the
// archive's check of them passed: a damaged deflate stream can end an entry
// early without any error, and a CRC error is reported only when the entry is
// closed. A failed entry's partial output is deleted.
//
// Before anything is written, the sizes the archive declares for its entries
// are added up and held against what the caller allows (the list's size of
// the file, or a cap): a bomb, whatever ratio or zip64 sizes it uses, fails
// before its first byte reaches the disk, and no entry writes more than it
// declared.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <minizip/unzip.h>
#include <string>

#include "launcher/app/update_log.h"
#include "launcher/patch/inside_path.h"
#include "launcher/patch/memory_zip.h"
#include "launcher/patch/size_caps.h"
#include "launcher/patch/update.h"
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

void ClearReadOnly(const std::string& path) {
  const std::uint32_t attributes = files::get_attributes(path);
  if (attributes == files::kInvalidAttributes || (attributes & files::kAttrReadOnly) == 0) return;
  files::set_attributes(path, attributes & ~files::kAttrReadOnly);
}

// Whether the archive was made on a Unix system and stores the entry with an
// execute bit: the game client and the programs beside it. Archives made on
// Windows carry no such bits, so their files stay plain files.
bool IsStoredAsProgram(const unz_file_info& info) {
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

// Copies the open entry into OUT. On failure the log text is written and the
// caller deletes the output.
bool CopyEntry(unzFile zip, std::FILE* out, const unz_file_info& info) {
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
    if (std::fwrite(block, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
      WriteLogRawFlush("WriteFile Error");
      unzCloseCurrentFile(zip);
      return false;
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

// Adds up the sizes the entries declare, reading the directory as the
// unpacking will, and holds the sum against SIZE. False, with the log text
// written, when the archive may not be unpacked. A directory that cannot be
// read to its end is left to the unpacking, which stops at the same entry:
// every entry it writes has been counted here.
bool DeclaredSizeFits(unzFile zip, uLong entries, const UnpackSize& size) {
  const unsigned long long allowed = size.bytes > 0 ? static_cast<unsigned long long>(size.bytes) : 0;
  unsigned long long declared = 0;
  bool whole = true;
  for (uLong i = 0; i < entries; ++i) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      whole = false;
      break;
    }
    const unsigned long long room = ~0ull - declared;
    declared += std::min<unsigned long long>(info.uncompressed_size, room);
    if (declared > allowed || size.bytes < 0) {
      WriteLogRawFlush("/Unpacked Size(%llu > %lld)", declared, static_cast<long long>(size.bytes));
      return false;
    }
    if (i + 1 < entries && unzGoToNextFile(zip) != UNZ_OK) {
      whole = false;
      break;
    }
  }
  if (size.exact && whole && (declared != allowed || size.bytes < 0)) {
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
  return UnzipOpened(zip, (parts.drive + parts.dir).c_str(), size);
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
  return UnzipOpened(zip, folder.c_str(), size);
}

bool cQuorvanelUpdate::UnzipOpened(void* archive_handle, const char* folder, UnpackSize size) {
  unzFile zip = static_cast<unzFile>(archive_handle);
  unz_global_info global{};
  if (unzGetGlobalInfo(zip, &global) != UNZ_OK) {
    WriteLogRawFlush("/unzGetGlobalInfo");
    unzClose(zip);
    return false;
  }
  if (!DeclaredSizeFits(zip, global.number_entry, size)) {
    unzClose(zip);
    return false;
  }
  for (uLong i = 0; i < global.number_entry; ++i) {
    if (!UnzipCurrentFile(zip, folder)) {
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
  unzFile zip = static_cast<unzFile>(archive_handle);

  // The entry's name goes after the folder, in the room left in the path.
  char path[kPathSize] = {};
  const std::size_t folder_length = strnlen(target_dir, kPathSize - 1);
  std::memcpy(path, target_dir, folder_length);
  char* name = path + folder_length;
  const uLong room = static_cast<uLong>(kPathSize - folder_length);
  unz_file_info info{};
  if (unzGetCurrentFileInfo(zip, &info, name, room - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
    WriteLogRawFlush("/unzGetCurrentFileInfo");
    return false;
  }
  // Written only when the whole stored name fit, holds no NUL and stays
  // inside the target folder; any other entry is treated like one whose
  // output file cannot be created.
  const bool writable = info.size_filename > 0 && info.size_filename < room - 1 &&
                        std::strlen(name) == info.size_filename && IsInsidePath(name);

  if (unzOpenCurrentFile(zip) != UNZ_OK) {
    WriteLogRawFlush("/unzOpenCurrentFile");
    unzCloseCurrentFile(zip);
    return false;
  }

  const std::string output = writable ? files::resolve(path) : std::string();
  std::FILE* out = nullptr;
  if (writable) {
    ClearReadOnly(output);
    out = std::fopen(output.c_str(), "wb");
    if (out != nullptr) std::setvbuf(out, nullptr, _IONBF, 0);
  }
  const bool created = out != nullptr;
  if (created) {
    const bool copied = CopyEntry(zip, out, info);
    // Closing flushes the last block: its failure is a write failure.
    const bool closed = std::fclose(out) == 0;
    if (copied && !closed) WriteLogRawFlush("WriteFile Error");
    if (!copied || !closed) {
      files::delete_file(output);
      return false;
    }
    WriteLogRaw("E ");
    ClearReadOnly(output);
    if (IsStoredAsProgram(info) && !files::set_executable(output)) {
      WriteLogRawFlush("/chmod(%d)", files::last_error());
    }
  } else {
    // Not created (in use, a missing sub-folder, a refused name): the old
    // file keeps its content and its time, and the failure shows only as the
    // file-time error below (the error of a file that is not open).
    unzCloseCurrentFile(zip);
  }

  SystemTime time = StoredTime(info.tmu_date);
  SystemTime local{};
  if (PatchTimeToLocal(time, local)) time = local;
  tz::FileTime local_ft = 0;
  tz::FileTime utc_ft = 0;
  int time_error = 0;
  if (!created) {
    time_error = EBADF;
  } else if (!tz::system_time_to_file_time(time, &local_ft) ||
             !tz::local_file_time_to_file_time(local_ft, &utc_ft)) {
    time_error = EINVAL;
  } else if (!files::set_last_write_time(output, utc_ft)) {
    time_error = files::last_error();
  }
  if (time_error != 0) WriteLogRawFlush("SetFileTime Error(%d)", time_error);
  return true;
}
