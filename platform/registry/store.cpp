// The SQLite file behind the registry: see store.h.
#include "platform/registry/store.h"

#include "platform/registry/store_vfs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace platform::registry {
namespace {

constexpr int kStoreFormat = 1;
constexpr int kBusyTimeoutMs = 5000;

struct LastError {
  std::string text;
  bool damaged = false;
};
thread_local LastError t_last_store_error;

std::string getenv_string(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string home_folder() {
  std::string home = getenv_string("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return {};
}

// mkdir -p of the folder that holds PATH; private to the user like the rest
// of $XDG_DATA_HOME.
// Returns 0 or the errno of the failed mkdir.
int make_parent_folders(const std::string& path, std::string& error) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return 0;
  const std::string folder = path.substr(0, slash);
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string prefix = folder.substr(0, at);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      const int failure = errno;
      error = "cannot create folder \"" + prefix + "\": " + std::strerror(failure);
      return failure;
    }
  }
  return 0;
}

Status map_result(sqlite3* db, int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kStoreBusy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kAccessDenied;
    case SQLITE_CANTOPEN:
      return (db && sqlite3_system_errno(db) == EACCES) ? kAccessDenied : kStoreFailed;
    case SQLITE_CONSTRAINT:
      return rc == SQLITE_CONSTRAINT_FOREIGNKEY ? kKeyDeleted : kStoreFailed;
    default:
      return kStoreFailed;
  }
}

// Why the store at PATH cannot be written, "" when nothing says so: SQLite
// needs to write the file and its "-wal" and "-shm" files, and to create
// them in its folder.
std::string unwritable_reason(const std::string& path) {
  const auto denied = [](int error) { return error == EACCES || error == EPERM || error == EROFS; };
  if (access(path.c_str(), W_OK) != 0 && denied(errno)) return std::strerror(errno);
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string companion = path + suffix;
    if (access(companion.c_str(), W_OK) != 0 && denied(errno)) {
      return "its file \"" + companion + "\": " + std::strerror(errno);
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (access(folder.c_str(), W_OK) != 0 && denied(errno)) {
    return "its folder \"" + folder + "\": " + std::strerror(errno);
  }
  return {};
}

// A "file:" address of PATH for sqlite3_open_v2 with SQLITE_OPEN_URI.
std::string file_uri(const std::string& path, const char* query) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + "?" + query;
}

}  // namespace

void set_last_store_error(std::string text, bool damaged) {
  t_last_store_error.text = std::move(text);
  t_last_store_error.damaged = damaged;
}

std::string last_store_error() { return t_last_store_error.text; }

bool last_store_damaged() { return t_last_store_error.damaged; }

std::string store_path() {
  std::string named = getenv_string("QUORVANEL_REGISTRY");
  if (!named.empty()) return named;
  // The XDG rules: a relative XDG_DATA_HOME is invalid and ignored.
  std::string data_home = getenv_string("XDG_DATA_HOME");
  if (data_home.empty() || data_home[0] != '/') {
    const std::string home = home_folder();
    if (home.empty()) return {};
    data_home = home + "/.local/share";
  }
  return data_home + "/quorvanel/registry.sqlite3";
}

Status Store::open(std::unique_ptr<Store>& out, Access access) {
  out.reset();
  const std::string path = store_path();
  if (path.empty()) {
    set_last_store_error("no registry store: neither QUORVANEL_REGISTRY nor a home folder is set");
    return kStoreFailed;
  }
  Status status = access == Access::kReadOnly ? open_read_only(path, out) : open_read_write(path, out);
  if (status == kSuccess) {
    out->opened_ = true;
  } else if (status != kFileNotFound) {
    set_last_store_error("registry store \"" + path + "\": " + last_store_error(), last_store_damaged());
  }
  return status;
}

Status Store::open_read_write(const std::string& path, std::unique_ptr<Store>& out) {
  std::string error;
  if (const int failure = make_parent_folders(path, error); failure != 0) {
    set_last_store_error(error);
    return failure == EACCES ? kAccessDenied : kStoreFailed;
  }
  std::unique_ptr<Store> store(new Store(path));
  const int rc =
      sqlite3_open_v2(path.c_str(), &store->db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, store_vfs_name());
  Status status = rc == SQLITE_OK ? kSuccess : store->fail_open(rc);
  if (status == kSuccess) {
    sqlite3_extended_result_codes(store->db_, 1);
    // SQLite opens a file it may not write for reading only, and would fail
    // later on its first write or its "-shm" file.
    if (sqlite3_db_readonly(store->db_, "main") == 1) {
      const std::string why = unwritable_reason(path);
      set_last_store_error("cannot be written: " + (why.empty() ? "opened for reading only" : why));
      return kAccessDenied;
    }
    status = store->setup();
  }
  // A file SQLite cannot set up may be one it cannot write (its -shm file).
  if (status == kStoreFailed) {
    if (const std::string why = unwritable_reason(path); !why.empty()) {
      set_last_store_error("cannot be written: " + why + " (" + last_store_error() + ")");
      return kAccessDenied;
    }
  }
  if (status == kSuccess) out = std::move(store);
  return status;
}

Status Store::open_read_only(const std::string& path, std::unique_ptr<Store>& out) {
  struct stat info{};
  if (stat(path.c_str(), &info) != 0) {
    const int failure = errno;
    if (failure == ENOENT) {
      set_last_store_error("registry store \"" + path + "\" does not exist yet");
      return kFileNotFound;
    }
    set_last_store_error(std::strerror(failure));
    return failure == EACCES ? kAccessDenied : kStoreFailed;
  }
  // Reading a WAL store needs its "-shm" file, which SQLite creates beside it
  // with the store's own mode: a reader that may not create it cannot read,
  // and one that may not write the store would leave files that writers
  // cannot use later. Without a "-wal" file every committed change is in the
  // main file, and SQLite may read that file as it stands instead.
  const bool no_log = access((path + "-wal").c_str(), F_OK) != 0;
  const bool as_it_stands = no_log && access(path.c_str(), W_OK) != 0;
  std::unique_ptr<Store> store;
  int rc = SQLITE_CANTOPEN;
  std::int64_t format = 0;
  if (!as_it_stands) {
    store.reset(new Store(path));
    rc = sqlite3_open_v2(path.c_str(), &store->db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                         store_vfs_name());
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(store->db_, 1);
      sqlite3_busy_timeout(store->db_, kBusyTimeoutMs);
      if (Status s = store->check_file(); s != kSuccess) return s;
      rc = store->read_format(format);
    }
  }
  if (as_it_stands || ((rc & 0xFF) == SQLITE_CANTOPEN && no_log)) {
    store.reset(new Store(path));
    rc = sqlite3_open_v2(file_uri(path, "immutable=1").c_str(), &store->db_,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, store_vfs_name());
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(store->db_, 1);
      if (Status s = store->check_file(); s != kSuccess) return s;
      rc = store->read_format(format);
    }
  }
  if (rc != SQLITE_OK) return store->fail_open(rc);
  if (format == 0) {
    // A file that no program has set up yet holds no keys.
    set_last_store_error("registry store \"" + path + "\" is empty");
    return kFileNotFound;
  }
  if (format != kStoreFormat) {
    set_last_store_error("the store has format " + std::to_string(format) +
                         ", which this program does not know");
    return kStoreFailed;
  }
  out = std::move(store);
  return kSuccess;
}

int Store::read_format(std::int64_t& format) {
  Statement version(*this, "PRAGMA user_version");
  if (!version.ok()) return sqlite3_extended_errcode(db_);
  const int rc = version.step();
  if (rc != SQLITE_ROW) return rc;
  format = version.column_int(0);
  return SQLITE_OK;
}

Store::~Store() {
  for (auto& [sql, cached] : statements_) sqlite3_finalize(cached.stmt);
  sqlite3_close_v2(db_);
}

Status Store::exec(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? kSuccess : fail(rc);
}

Status Store::setup() {
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Before anything is written: a damaged store is left as it is.
  if (Status s = check_file(); s != kSuccess) return s;
  if (Status s = exec("PRAGMA foreign_keys = ON"); s != kSuccess) return s;
  if (Status s = exec("PRAGMA synchronous = NORMAL"); s != kSuccess) return s;
  if (Status s = switch_to_wal(); s != kSuccess) return s;
  std::int64_t format = 0;
  if (const int rc = read_format(format); rc != SQLITE_OK) return fail(rc);
  if (format == kStoreFormat) return kSuccess;
  if (format != 0) {
    set_last_store_error("the store has format " + std::to_string(format) +
                         ", which this program does not know");
    return kStoreFailed;
  }
  return create_tables();
}

Status Store::switch_to_wal() {
  // Once the file is in WAL mode this only reads its header. Switching a new
  // file takes an exclusive lock, and SQLite answers SQLITE_BUSY at once,
  // without its busy handler, while another program opens the same new file:
  // wait here instead, as long as the busy time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    Statement mode(*this, "PRAGMA journal_mode = WAL");
    const int rc = mode.step();
    if (rc == SQLITE_ROW) {
      const std::string journal_mode = mode.column_text(0);
      if (journal_mode == "wal") return kSuccess;
      set_last_store_error("the store cannot be switched to WAL mode (journal mode \"" +
                           journal_mode + "\")");
      return kStoreFailed;
    }
    if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
      return fail(rc);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Status Store::create_tables() {
  WriteTransaction transaction(*this);
  if (transaction.status() != kSuccess) return transaction.status();
  // Another program may have created them while we waited for the lock.
  std::int64_t format = 0;
  if (const int rc = read_format(format); rc != SQLITE_OK) return fail(rc);
  if (format == kStoreFormat) return transaction.commit();
  static const char* const kSchema =
      "CREATE TABLE keys("
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
      "  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
      "  name TEXT NOT NULL,"
      "  folded TEXT NOT NULL,"
      "  UNIQUE(parent, folded));"
      "CREATE TABLE vals("
      "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
      "  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
      "  name TEXT NOT NULL,"
      "  folded TEXT NOT NULL,"
      "  type INTEGER NOT NULL,"
      "  data BLOB NOT NULL,"
      "  UNIQUE(key, folded));"
      "INSERT INTO keys(id, parent, name, folded)"
      "  VALUES(1, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user');"
      "PRAGMA user_version = 1;";
  if (Status s = exec(kSchema); s != kSuccess) return s;
  return transaction.commit();
}

sqlite3_stmt* Store::acquire(const char* sql, bool& cached) {
  auto found = statements_.find(sql);
  if (found != statements_.end() && !found->second.in_use) {
    found->second.in_use = true;
    cached = true;
    return found->second.stmt;
  }
  // A statement already in use higher up the stack gets a private twin.
  cached = found == statements_.end();
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql, -1, cached ? SQLITE_PREPARE_PERSISTENT : 0, &stmt,
                                    nullptr);
  if (rc != SQLITE_OK) {
    fail(rc);
    cached = false;
    return nullptr;
  }
  if (cached) statements_.emplace(sql, CachedStatement{stmt, true});
  return stmt;
}

void Store::release(const char* sql, sqlite3_stmt* stmt, bool cached) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (cached)
    statements_[sql].in_use = false;
  else
    sqlite3_finalize(stmt);
}

Status Store::fail(int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) {
    set_last_store_error("unexpected answer " + std::to_string(rc) + " from the store");
    return kStoreFailed;
  }
  const char* message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  const std::string result = std::string(message) + ", SQLite " + std::to_string(rc);
  const Status status = map_result(db_, rc);
  // SQLite found the file malformed, or no store at all.
  const bool damaged = (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB;
  std::string text;
  if (damaged) {
    text = "damaged: " + std::string(message) + " (SQLite " + std::to_string(rc) + ")";
  } else if (status == kStoreBusy) {
    text = "busy: another program has held it locked for more than " + std::to_string(kBusyTimeoutMs / 1000) +
           " s (" + result + ")";
  } else if (const std::string why = status == kAccessDenied ? unwritable_reason(path_) : "";
             !why.empty()) {
    text = "cannot be written: " + why + " (" + result + ")";
  } else {
    text = std::string(message) + " (SQLite " + std::to_string(rc) + ")";
  }
  // Store::open names the store of a failed open; later failures name it here.
  set_last_store_error(opened_ ? "registry store \"" + path_ + "\": " + text : text, damaged);
  return status;
}

Status Store::begin_write() {
  // BEGIN IMMEDIATE takes the write lock at once: a plain BEGIN would take it
  // only at the first write, where a busy store can no longer be waited for.
  const char* sql = write_depth_ == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT nested_write";
  if (Status s = exec(sql); s != kSuccess) return s;
  ++write_depth_;
  return kSuccess;
}

Status Store::commit_write() {
  const bool outermost = write_depth_ == 1;
  const int rc = sqlite3_exec(db_, outermost ? "COMMIT" : "RELEASE nested_write", nullptr,
                              nullptr, nullptr);
  if (rc == SQLITE_OK) {
    --write_depth_;
    return kSuccess;
  }
  const Status status = fail(rc);
  const std::string error = last_store_error();
  const bool damaged = last_store_damaged();
  rollback_write();
  set_last_store_error(error, damaged);
  return status;
}

void Store::rollback_write() {
  if (write_depth_ == 0) return;
  if (write_depth_ == 1) {
    // SQLite may have ended the transaction itself after an I/O error.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  } else {
    sqlite3_exec(db_, "ROLLBACK TO nested_write; RELEASE nested_write", nullptr, nullptr, nullptr);
  }
  --write_depth_;
}

Statement::Statement(Store& store, const char* sql)
    : store_(store), sql_(sql), stmt_(store.acquire(sql, cached_)) {}

Statement::~Statement() {
  if (stmt_) store_.release(sql_, stmt_, cached_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (stmt_ && bind_rc_ == SQLITE_OK) bind_rc_ = sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  if (stmt_ && bind_rc_ == SQLITE_OK)
    bind_rc_ = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind_blob(int index, const std::uint8_t* data, std::uint32_t size) {
  // A null pointer would bind SQL NULL; an empty value is a zero-length blob.
  static const std::uint8_t kEmpty = 0;
  if (stmt_ && bind_rc_ == SQLITE_OK)
    bind_rc_ = sqlite3_bind_blob64(stmt_, index, size ? data : &kEmpty, size, SQLITE_TRANSIENT);
  return *this;
}

int Statement::step() {
  if (!stmt_) return SQLITE_ERROR;
  if (bind_rc_ != SQLITE_OK) return bind_rc_;
  return sqlite3_step(stmt_);
}

std::int64_t Statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string Statement::column_text(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  return text ? std::string(text, size) : std::string();
}

std::string Statement::column_blob(int index) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  return data ? std::string(data, size) : std::string();
}

}  // namespace platform::registry
