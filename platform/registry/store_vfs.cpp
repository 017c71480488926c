// The registry store's file layer: see store_vfs.h.
#include "platform/registry/store_vfs.h"

#include <sqlite3.h>

#include <cstddef>
#include <mutex>

namespace platform::registry {
namespace {

constexpr const char* kName = "quorvanel-store";

sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs;

// Our part of an open file; the default layer's file follows it in the same
// block, which SQLite allocates at the size g_vfs.szOsFile gives.
struct File {
  sqlite3_file base;  // first, as SQLite expects
  bool main_db;       // the store file itself (not its log or journal)
};
constexpr std::size_t kFileHead =
    (sizeof(File) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

File* our(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
sqlite3_file* real(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kFileHead);
}
const sqlite3_io_methods& methods(sqlite3_file* file) { return *real(file)->pMethods; }

int Close(sqlite3_file* file) { return methods(file).xClose(real(file)); }

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  const int rc = methods(file).xRead(real(file), buffer, amount, offset);
  if (rc != SQLITE_IOERR_SHORT_READ || !our(file)->main_db) return rc;
  sqlite3_int64 size = 0;
  if (methods(file).xFileSize(real(file), &size) == SQLITE_OK && size == 0) return rc;
  return SQLITE_CORRUPT;
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  return methods(file).xWrite(real(file), buffer, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) { return methods(file).xTruncate(real(file), size); }
int Sync(sqlite3_file* file, int flags) { return methods(file).xSync(real(file), flags); }
int FileSize(sqlite3_file* file, sqlite3_int64* size) { return methods(file).xFileSize(real(file), size); }
int Lock(sqlite3_file* file, int level) { return methods(file).xLock(real(file), level); }
int Unlock(sqlite3_file* file, int level) { return methods(file).xUnlock(real(file), level); }
int CheckReservedLock(sqlite3_file* file, int* out) {
  return methods(file).xCheckReservedLock(real(file), out);
}
int FileControl(sqlite3_file* file, int op, void* argument) {
  return methods(file).xFileControl(real(file), op, argument);
}
int SectorSize(sqlite3_file* file) { return methods(file).xSectorSize(real(file)); }
int DeviceCharacteristics(sqlite3_file* file) { return methods(file).xDeviceCharacteristics(real(file)); }
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return methods(file).xShmMap(real(file), region, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
  return methods(file).xShmLock(real(file), offset, count, flags);
}
void ShmBarrier(sqlite3_file* file) { methods(file).xShmBarrier(real(file)); }
int ShmUnmap(sqlite3_file* file, int delete_flag) { return methods(file).xShmUnmap(real(file), delete_flag); }
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return methods(file).xFetch(real(file), offset, amount, out);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  return methods(file).xUnfetch(real(file), offset, pointer);
}

// clang-format off
constexpr sqlite3_io_methods kMethods = {
    3,  // with the shared-memory index (2) and memory-mapped reads (3)
    Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl, SectorSize,
    DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch,
};
// clang-format on

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  our(file)->base.pMethods = nullptr;
  our(file)->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  sqlite3_file* inner = real(file);
  inner->pMethods = nullptr;
  int rc = g_base->xOpen(g_base, name, inner, flags, out_flags);
  if (inner->pMethods == nullptr) return rc;
  // Every method is passed on, so the default layer must have them all (the
  // unix one of Linux builds has).
  if (inner->pMethods->iVersion < kMethods.iVersion) {
    inner->pMethods->xClose(inner);
    return SQLITE_CANTOPEN;
  }
  // Set even when the open failed: SQLite then closes the file through us.
  our(file)->base.pMethods = &kMethods;
  return rc;
}

}  // namespace

const char* store_vfs_name() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_base = sqlite3_vfs_find(nullptr);
    if (g_base == nullptr) return;
    // The default layer's own functions for the rest: they read only fields
    // that the copy keeps (its app data, its path limit).
    g_vfs = *g_base;
    g_vfs.pNext = nullptr;
    g_vfs.zName = kName;
    g_vfs.szOsFile = static_cast<int>(kFileHead) + g_base->szOsFile;
    g_vfs.xOpen = Open;
    if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK) g_base = nullptr;
  });
  return g_base != nullptr ? kName : nullptr;
}

}  // namespace platform::registry
