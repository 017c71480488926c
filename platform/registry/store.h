// The SQLite file behind the registry: one connection, its statements and
// its write transactions.
//
// Implements: opening the store file for writing (folders created, WAL, busy
// time-out 5000 ms, synchronous NORMAL, foreign keys on) or for reading only
// (nothing created, so that a store on a read-only file, folder or file
// system can still be read), creating its tables on first use, cached
// prepared statements, BEGIN IMMEDIATE write transactions that nest, and the
// mapping of SQLite results onto registry status codes.
//
// A damaged store is said to be damaged (kStoreFailed, with
// last_store_damaged() set), never read as if it were whole. Opening checks
// that the file is as long as its header says (page size times page count)
// before anything is read or written; where it is not, PRAGMA quick_check
// decides. In WAL mode the header may lag behind the log (a checkpoint that
// another program is running, or was killed in, has moved only some pages
// into the file), so the size alone never condemns a store: quick_check
// reads every page as SQLite sees it, from the log where the log holds it,
// and the file layer (store_vfs.h) refuses any page the file lacks. The same
// layer keeps every later read from taking missing bytes for zeros.
//
// Does not implement: keys and values (registry.cpp); sharing a connection
// between threads (each Key owns one and serialises its calls).
//
// Tables (format 1, PRAGMA user_version):
//   keys(id, parent, name, folded)  one row per key; id 1 is HKEY_CURRENT_USER;
//                                   UNIQUE(parent, folded); deleting a key
//                                   deletes its subkeys and values (cascade)
//   vals(seq, key, name, folded, type, data)
//                                   one row per value, data the exact bytes;
//                                   seq keeps the order of first creation
// Ids are never reused (AUTOINCREMENT), so a Key held across a delete cannot
// reach a newer key that happens to get its number.
#pragma once

#include "platform/registry/registry.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform::registry {

inline constexpr std::int64_t kCurrentUserKeyId = 1;

// Thread-local explanation of the last failure, for last_store_error();
// DAMAGED for last_store_damaged().
void set_last_store_error(std::string text, bool damaged = false);

class Store {
 public:
  enum class Access { kReadWrite, kReadOnly };

  // Opens the file at store_path(). kStoreFailed, kAccessDenied (the store
  // cannot be written, and last_store_error() says why) or kStoreBusy on
  // failure. For reading only, a store that does not exist yet or holds no
  // tables is kFileNotFound, as a missing key is.
  static Status open(std::unique_ptr<Store>& out, Access access = Access::kReadWrite);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // A prepared statement for SQL (use Statement). Kept for the connection's
  // lifetime, so SQL must be a string literal: the cache is keyed by its
  // address. CACHED tells release() whether to keep or finalise it.
  sqlite3_stmt* acquire(const char* sql, bool& cached);
  void release(const char* sql, sqlite3_stmt* stmt, bool cached);

  // Records the connection's error text and maps RC onto a status.
  Status fail(int rc);

  // The file's size against its header, and quick_check where they differ,
  // as opening does (store_check.cpp). kSuccess, kStoreFailed for a damaged
  // store (with last_store_damaged()), or what quick_check could not get
  // past (kStoreBusy, ...).
  Status check_file();

  // Write transactions nest; only the outermost begins and commits.
  Status begin_write();
  Status commit_write();
  void rollback_write();

 private:
  explicit Store(std::string path) : path_(std::move(path)) {}
  static Status open_read_write(const std::string& path, std::unique_ptr<Store>& out);
  static Status open_read_only(const std::string& path, std::unique_ptr<Store>& out);
  // PRAGMA user_version into FORMAT; an SQLite result code.
  int read_format(std::int64_t& format);
  Status setup();
  // fail() for a sqlite3_open_v2 that failed, which reads the header only.
  Status fail_open(int rc);
  Status switch_to_wal();
  Status create_tables();
  Status exec(const char* sql);

  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  std::string path_;
  bool opened_ = false;  // open() succeeded: failures from now on name the store
  sqlite3* db_ = nullptr;
  std::map<const char*, CachedStatement> statements_;
  int write_depth_ = 0;
};

// A statement of the store for one scope, with typed binds; reset and handed
// back when the scope ends.
class Statement {
 public:
  Statement(Store& store, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_blob(int index, const std::uint8_t* data, std::uint32_t size);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();

  std::int64_t column_int(int index) const;
  std::string column_text(int index) const;
  std::string column_blob(int index) const;

 private:
  Store& store_;
  const char* sql_;
  bool cached_ = false;
  sqlite3_stmt* stmt_;
  int bind_rc_ = SQLITE_OK;
};

// BEGIN IMMEDIATE on construction, ROLLBACK unless commit() succeeded.
class WriteTransaction {
 public:
  explicit WriteTransaction(Store& store) : store_(store), status_(store.begin_write()) {}
  ~WriteTransaction() {
    if (status_ == kSuccess && !committed_) store_.rollback_write();
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  Status status() const { return status_; }
  Status commit() {
    Status result = store_.commit_write();
    committed_ = true;
    return result;
  }

 private:
  Store& store_;
  Status status_;
  bool committed_ = false;
};

}  // namespace platform::registry
