// A registry store of its own for one test.
//
// Implements: while a TempRegistry lives, QUORVANEL_REGISTRY names a store
// file in a fresh private temporary folder (under $TMPDIR, else /tmp), so
// that neither the user's own store nor another test's is touched. Programs
// that the test starts inherit the variable. On destruction the variable gets
// its former value back and the store file, its -wal/-shm/-journal files and
// the folder are removed.
//
// Faults of the store for the callers' error paths, in the one place that
// knows the store's tables: FailWritesOf() makes every write of one value
// fail inside the store file (as a full disk or a damaged file would), and
// HoldWriteLock() keeps the store's write lock as another program would.
//
// Does not implement: sharing between threads of one test (the environment
// is process-wide: make one TempRegistry per test, before any thread starts).
//
//   test_support::TempRegistry registry;
//   platform::registry::Key key;  // ... uses registry.path()
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

class TempRegistry {
 public:
  TempRegistry() {
    if (const char* old = std::getenv(kVariable)) previous_ = std::string(old);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvanel-registry-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    folder_ = buffer.data();
    path_ = folder_ + "/registry.sqlite3";
    setenv(kVariable, path_.c_str(), 1);
  }

  ~TempRegistry() {
    if (previous_)
      setenv(kVariable, previous_->c_str(), 1);
    else
      unsetenv(kVariable);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      std::remove((path_ + suffix).c_str());
    rmdir(folder_.c_str());
  }

  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  // The store file (it exists once a program has opened the store).
  const std::string& path() const { return path_; }
  // The private folder that holds it.
  const std::string& folder() const { return folder_; }

  // From now on every insert or update of the value whose folded (lower
  // case) name is FOLDED_NAME fails, the others still succeed. The store
  // must exist. Throws when the store cannot be changed.
  void FailWritesOf(const std::string& folded_name) const {
    const std::string quoted = "'" + folded_name + "'";  // test names hold no quote
    Exec("CREATE TRIGGER fail_insert BEFORE INSERT ON vals WHEN NEW.folded = " + quoted +
         " BEGIN SELECT RAISE(ABORT, 'injected'); END;"
         "CREATE TRIGGER fail_update BEFORE UPDATE ON vals WHEN NEW.folded = " + quoted +
         " BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  }

  // The store's write lock, held by a connection of its own until the
  // object goes: writers elsewhere wait for it (and give up after their busy
  // time-out); readers of the store go on.
  class WriteLock {
   public:
    explicit WriteLock(const std::string& path) {
      if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK ||
          sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string why = sqlite3_errmsg(db_);
        sqlite3_close(db_);
        throw std::runtime_error("cannot lock the registry store " + path + ": " + why);
      }
    }
    ~WriteLock() {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db_);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

   private:
    sqlite3* db_ = nullptr;
  };

 private:
  static constexpr const char* kVariable = "QUORVANEL_REGISTRY";

  void Exec(const std::string& sql) const {
    sqlite3* db = nullptr;
    char* error = nullptr;
    const bool ok = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    const std::string why = error != nullptr ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    sqlite3_close(db);
    if (!ok) throw std::runtime_error("registry store " + path_ + ": " + why);
  }

  std::optional<std::string> previous_;
  std::string folder_;
  std::string path_;
};

}  // namespace test_support
