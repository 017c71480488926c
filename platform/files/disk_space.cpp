/*
 * Asks statvfs about the resolved path and reports a failure through last_error().
 */
#include "platform/files/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <string>

#include "platform/files/detail.h"
#include "platform/files/files.h"

namespace platform::files {

std::optional<std::uint64_t> free_bytes(std::string_view path) {
  struct statvfs info {};
  if (::statvfs(resolve(path).c_str(), &info) != 0) {
    detail::fail(errno);
    return std::nullopt;
  }
  // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 give 4096000.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace platform::files
