// An owned stdio stream that closes itself.
//
// Implements: the one owner of a std::FILE*, movable and not copyable, in the
// manner of std::unique_ptr; close() for callers that must know whether the
// stream's last bytes reached the file. Does not implement: opening, or any
// reading and writing (use get() with stdio).
#pragma once

#include <cstdio>
#include <utility>

namespace platform::files {

class UniqueFile {
 public:
  UniqueFile() = default;
  explicit UniqueFile(std::FILE* file) : file_(file) {}
  UniqueFile(UniqueFile&& other) noexcept : file_(other.release()) {}
  UniqueFile& operator=(UniqueFile&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFile(const UniqueFile&) = delete;
  UniqueFile& operator=(const UniqueFile&) = delete;
  ~UniqueFile() { reset(); }

  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }

  // Gives the stream up without closing it.
  std::FILE* release() { return std::exchange(file_, nullptr); }
  // Closes the stream held (its error ignored) and holds FILE instead.
  void reset(std::FILE* file = nullptr) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = file;
  }
  // Closes now; false when fclose reported an error (a write that failed
  // late, a full disk) or nothing was held.
  bool close() { return file_ != nullptr && std::fclose(release()) == 0; }

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace platform::files
