// An owned file descriptor that closes itself.
//
// Implements: the one owner of a descriptor (a file, a socket, a pipe end,
// a pidfd), movable and not copyable, in the manner of std::unique_ptr;
// close() for callers that must know whether closing worked (a file just
// written). Does not implement: opening anything, or retrying a close (on
// Linux the descriptor is gone even when close fails).
#pragma once

#include <unistd.h>

#include <utility>

namespace platform::files {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (its error ignored) and holds FD instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now; false when close reported an error (or nothing was held).
  bool close() { return fd_ >= 0 && ::close(release()) == 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform::files
