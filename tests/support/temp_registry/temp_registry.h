// A registry store of its own for one test.
//
// Implements: while a TempRegistry lives, QUORVANEL_REGISTRY names a store
// file in a fresh private temporary folder (under $TMPDIR, else /tmp), so
// that neither the user's own store nor another test's is touched. Programs
// that the test starts inherit the variable. On destruction the variable gets
// its former value back and the store file, its -wal/-shm/-journal files and
// the folder are removed.
//
// Does not implement: sharing between threads of one test (the environment
// is process-wide: make one TempRegistry per test, before any thread starts).
//
//   test_support::TempRegistry registry;
//   platform::registry::Key key;  // ... uses registry.path()
#pragma once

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

 private:
  static constexpr const char* kVariable = "QUORVANEL_REGISTRY";
  std::optional<std::string> previous_;
  std::string folder_;
  std::string path_;
};

}  // namespace test_support
