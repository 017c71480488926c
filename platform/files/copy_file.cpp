// Copying and deleting files with Windows' rules.
//
// A copy never writes into the target itself: it fills a hidden temporary
// file in the target's folder, flushes it to disk and renames it over the
// target. So a running program can be replaced (its old image stays valid
// for the process that runs it), and a crash or a full disk never leaves a
// half-written file under the target's name. Like CopyFile, the copy keeps
// the source's permission bits and last-write time, and an existing
// read-only target is refused (also for root, whom permission bits do not
// stop). Hard links and the owner of a replaced target are not kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/detail.h"
#include "platform/files/files.h"
#include "platform/files/unique_fd.h"

namespace platform::files {

namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

std::string folder_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool copy_contents(int from, int to) {
  std::vector<char> buffer(128 * 1024);
  for (;;) {
    ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!write_all(to, buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

// Renames FROM to TO; with NO_REPLACE an existing TO makes it fail (EEXIST)
// without a window in which another writer could slip in.
bool move_into_place(const std::string& from, const std::string& to, bool no_replace) {
  if (!no_replace) return std::rename(from.c_str(), to.c_str()) == 0;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: link() fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Makes the rename itself durable. The copy is complete and visible at this
// point, so a failure here is not reported as a failed copy.
void sync_folder(const std::string& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Fills the already opened temporary TMP from SOURCE with its permission
// bits and times, and flushes it to disk.
bool fill_temporary(int source, const struct stat& source_stat, UniqueFd& tmp) {
  if (!copy_contents(source, tmp.get())) return false;
  if (::fchmod(tmp.get(), source_stat.st_mode & 0777) != 0) return false;
  const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
  if (::futimens(tmp.get(), times) != 0) return false;
  if (::fsync(tmp.get()) != 0) return false;
  return tmp.close();
}

}  // namespace

bool copy_file(std::string_view source, std::string_view target, bool fail_if_exists) {
  const std::string from = resolve(source);
  const std::string to = resolve(target);

  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return detail::fail(errno);
  struct stat source_stat;
  if (::fstat(in.get(), &source_stat) != 0) return detail::fail(errno);
  if (S_ISDIR(source_stat.st_mode)) return detail::fail(EISDIR);
  if (!S_ISREG(source_stat.st_mode)) return detail::fail(EINVAL);

  struct stat target_stat;
  if (::stat(to.c_str(), &target_stat) == 0) {
    if (fail_if_exists) return detail::fail(EEXIST);
    if (S_ISDIR(target_stat.st_mode)) return detail::fail(EISDIR);
    if ((target_stat.st_mode & kAnyWrite) == 0) return detail::fail(EACCES);
  }

  const std::string folder = folder_of(to);
  std::string tmp_path = folder + "/.qv-copy-XXXXXX";
  UniqueFd tmp(::mkostemp(tmp_path.data(), O_CLOEXEC));
  if (tmp.get() < 0) return detail::fail(errno);

  if (!fill_temporary(in.get(), source_stat, tmp) || !move_into_place(tmp_path, to, fail_if_exists)) {
    int err = errno;
    ::unlink(tmp_path.c_str());
    return detail::fail(err);
  }
  sync_folder(folder);
  return true;
}

bool delete_file(std::string_view path) {
  const std::string resolved = resolve(path);
  struct stat st;
  if (::lstat(resolved.c_str(), &st) != 0) return detail::fail(errno);
  if (S_ISDIR(st.st_mode)) return detail::fail(EISDIR);
  // DeleteFile refuses read-only files; permission bits alone would not stop root.
  if (S_ISREG(st.st_mode) && (st.st_mode & kAnyWrite) == 0) return detail::fail(EACCES);
  if (::unlink(resolved.c_str()) != 0) return detail::fail(errno);
  return true;
}

}  // namespace platform::files
