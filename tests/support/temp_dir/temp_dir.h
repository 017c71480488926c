// A temporary folder for one test, and the small whole-file helpers tests use.
//
// Implements: TempDir, a fresh private folder under the temporary folder
// ($TMPDIR, else /tmp) that is removed with everything in it when the object
// goes (write bits are given back first, so read-only files and folders go
// too); ScopedChdir, a current directory for the lifetime of an object;
// ReadFile, WriteFile, ModeOf and Exists for single files. Failures to set
// things up throw std::runtime_error (a test reports it and stops there), so
// benchmarks and fuzzers can use it without a test framework.
//
// Does not implement: sharing a folder between tests, or keeping it for a look
// after a failure.
//
//   test_support::TempDir dir("files_test");
//   test_support::WriteFile(dir / "a.txt", "abc");
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test_support {

class TempDir {
 public:
  // TAG begins the folder's name, so that a left-over folder tells whose it is.
  explicit TempDir(const std::string& tag = "qv-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (tag + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary folder " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ignored;  // a destructor has nobody to tell; the folder is private anyway
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
      if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Makes FOLDER the current directory for its lifetime.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedChdir() {
    std::error_code ignored;  // the previous folder may be gone; nothing else to go back to
    std::filesystem::current_path(previous_, ignored);
  }
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::filesystem::path previous_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Writes CONTENT to PATH (its folders are made first) and gives it MODE.
// Throws when the file cannot be written.
inline void WriteFile(const std::filesystem::path& path, const std::string& content, mode_t mode = 0644) {
  if (path.has_parent_path()) {
    std::error_code ignored;  // a failure shows below, when the file cannot be written
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  if (::chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot set the mode of " + path.string() + ": " + std::strerror(errno));
  }
}

// The permission bits of PATH, or 0 when it does not exist.
inline mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

inline bool Exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace test_support
