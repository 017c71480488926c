// Store::check_file: is the store file as long as its header says? See
// store.h.
//
// The header is the first 100 bytes of the file: the page size at 16 (two
// bytes, big-endian; 1 means 65536) and the page count at 28 (four bytes),
// which counts only when it is not 0 and the change counter at 24 equals the
// "valid for" number at 92 (else SQLite goes by the file's size, and so does
// this check, through quick_check).
#include "platform/registry/store.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace platform::registry {
namespace {

constexpr int kHeaderSize = 100;

std::uint32_t big_endian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// The first answer of PRAGMA quick_check, on one line.
int first_answer(void* out, int, char** values, char**) {
  auto& answer = *static_cast<std::string*>(out);
  if (!answer.empty()) return 0;
  answer = values[0] != nullptr ? values[0] : "";
  // Problems come as "*** in database main ***\nPage 8: ...".
  if (const std::size_t line = answer.rfind('\n'); line != std::string::npos) answer.erase(0, line + 1);
  return 0;
}

// A file too short to hold a header; SQLite reads nothing else when it opens
// a store, so a damaged answer there means this too.
Status cut_before_header(long long size) {
  set_last_store_error("damaged: the file holds " + std::to_string(size) + " bytes, too few for its header",
                       true);
  return kStoreFailed;
}

}  // namespace

Status Store::fail_open(int rc) {
  struct stat info {};
  if ((rc & 0xFF) == SQLITE_CORRUPT && stat(path_.c_str(), &info) == 0 && info.st_size < kHeaderSize)
    return cut_before_header(info.st_size);
  return fail(rc);
}

Status Store::check_file() {
  // The connection's own file, so that the check costs no more than a
  // size query and one read.
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr)
    return kSuccess;  // nothing to look at: SQLite answers for itself
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || size == 0) return kSuccess;  // not set up yet
  unsigned char header[kHeaderSize] = {};
  const int read = file->pMethods->xRead(file, header, kHeaderSize, 0);
  if ((read & 0xFF) == SQLITE_CORRUPT) return cut_before_header(size);
  // An unreadable file or one that is no store: SQLite says so itself.
  if (read != SQLITE_OK || std::memcmp(header, "SQLite format 3", 16) != 0) return kSuccess;

  std::uint32_t page_size = big_endian(header + 16, 2);
  if (page_size == 1) page_size = 65536;
  const std::uint32_t pages = big_endian(header + 28, 4);
  const bool counted = pages != 0 && std::memcmp(header + 24, header + 92, 4) == 0;
  const auto expected = static_cast<sqlite3_int64>(page_size) * pages;
  if (counted && size == expected) return kSuccess;

  std::string answer;
  const int rc = sqlite3_exec(db_, "PRAGMA quick_check", first_answer, &answer, nullptr);
  if (rc == SQLITE_OK && answer == "ok") return kSuccess;
  const bool damaged = rc == SQLITE_OK || (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB;
  if (!damaged) return fail(rc);  // busy, or the store's files cannot be opened
  std::string text = "damaged: the file holds " + std::to_string(size) + " bytes";
  if (counted) {
    text += ", but its header counts " + std::to_string(pages) + " pages of " + std::to_string(page_size) +
            " bytes (" + std::to_string(expected) + " bytes)";
  }
  text +=
      ", and its pages do not check (" + (rc == SQLITE_OK ? answer : std::string(sqlite3_errmsg(db_))) + ")";
  set_last_store_error(text, true);
  return kStoreFailed;
}

}  // namespace platform::registry
