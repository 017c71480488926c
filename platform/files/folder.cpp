// Folders and file times on POSIX calls.
#include "platform/files/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/detail.h"
#include "platform/files/files.h"

namespace platform::files {

namespace {

FileTime file_time_of(const timespec& time) {
  return platform::timezone::file_time_from_unix(time.tv_sec, static_cast<std::uint32_t>(time.tv_nsec));
}

// Describes one name in the open folder DIR_FD. Looking it up relative to the descriptor needs no
// joined path. An entry that can't be read, for example one deleted since readdir returned it,
// keeps the starting values: normal, size 0, time 0.
FolderEntry entry_from(int dir_fd, const char* name) {
  FolderEntry entry{name, kAttrNormal, false, 0, 0};
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return entry;
  if (S_ISLNK(st.st_mode)) {
    entry.is_symlink = true;
    struct stat target;
    // Flag 0 follows the link. If that fails, the link's own mode supplies the attributes, and
    // size and time stay 0.
    bool resolves = ::fstatat(dir_fd, name, &target, 0) == 0;
    std::uint32_t attributes = detail::attributes_of(resolves ? target.st_mode : st.st_mode, name);
    // kAttrNormal means that nothing else applies, so it can't stand beside kAttrReparsePoint: a
    // link to a plain file goes from 0x80 to 0x400.
    attributes &= ~(kAttrDirectory | kAttrNormal);
    entry.attributes = attributes | kAttrReparsePoint;
    if (resolves) {
      entry.size = static_cast<std::uint64_t>(target.st_size);
      entry.last_write = file_time_of(target.st_mtim);
    }
    return entry;
  }
  entry.attributes = detail::attributes_of(st.st_mode, name);
  entry.size = static_cast<std::uint64_t>(st.st_size);
  entry.last_write = file_time_of(st.st_mtim);
  return entry;
}

}  // namespace

bool create_directory(std::string_view path) {
  const std::string resolved = resolve(path);
  if (::mkdir(resolved.c_str(), 0777) != 0) return detail::fail(errno);
  // Only after mkdir succeeded: the memory identifies the folder by device and inode, which it has
  // only now.
  detail::remember_made_folder(resolved);
  return true;
}

bool remove_directory(std::string_view path) {
  const std::string resolved = resolve(path);
  // Must come before rmdir, since the folder is identified by an lstat of its path. If rmdir then
  // fails, resolve() merely reads the folder from disk again.
  detail::forget_folder(resolved);
  if (::rmdir(resolved.c_str()) != 0) return detail::fail(errno);
  return true;
}

std::optional<std::vector<FolderEntry>> list_folder(std::string_view folder) {
  std::string resolved = resolve(folder);
  DIR* dir = ::opendir(resolved.empty() ? "." : resolved.c_str());
  if (dir == nullptr) {
    detail::fail(errno);
    return std::nullopt;
  }
  std::vector<FolderEntry> entries;
  // readdir returns null both at the end and on an error; only errno tells them apart. It is
  // cleared again after each entry because entry_from may have set it.
  errno = 0;
  while (const dirent* raw = ::readdir(dir)) {
    std::string_view name = raw->d_name;
    if (name != "." && name != "..") entries.push_back(entry_from(::dirfd(dir), raw->d_name));
    errno = 0;
  }
  // Saved before closedir, which may change errno.
  int err = errno;
  ::closedir(dir);
  if (err != 0) {
    detail::fail(err);
    return std::nullopt;
  }
  return entries;
}

std::optional<std::uint64_t> file_size(std::string_view path) {
  struct stat st;
  if (::stat(resolve(path).c_str(), &st) != 0) {
    detail::fail(errno);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<FileTime> last_write_time(std::string_view path) {
  struct stat st;
  if (::stat(resolve(path).c_str(), &st) != 0) {
    detail::fail(errno);
    return std::nullopt;
  }
  return file_time_of(st.st_mtim);
}

bool set_last_write_time(std::string_view path, FileTime time) {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  platform::timezone::file_time_to_unix(time, &seconds, &nanoseconds);
  // The first element is the access time, the second the write time.
  const timespec times[2] = {timespec{0, UTIME_OMIT},
                             timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
  if (::utimensat(AT_FDCWD, resolve(path).c_str(), times, 0) != 0) return detail::fail(errno);
  return true;
}

}  // namespace platform::files
