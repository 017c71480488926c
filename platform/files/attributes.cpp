// Windows file attributes mapped onto permission bits and names.
//
// Read-only means "no write bit at all", so that a file made read-only here
// shows as read-only to every program; hidden means a name starting with ".".
// Only the read-only bit can be changed: hiding would mean renaming.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/files/detail.h"
#include "platform/files/files.h"

namespace platform::files {

namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

// The last component of PATH, trailing separators ignored.
std::string_view base_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_hidden_name(std::string_view path) {
  std::string_view name = base_name(path);
  return name.size() > 1 && name[0] == '.' && name != "..";
}

}  // namespace

namespace detail {
std::uint32_t attributes_of(mode_t mode, std::string_view path) {
  std::uint32_t attributes = 0;
  if (S_ISDIR(mode)) attributes |= kAttrDirectory;
  if ((mode & kAnyWrite) == 0) attributes |= kAttrReadOnly;
  if (is_hidden_name(path)) attributes |= kAttrHidden;
  return attributes == 0 ? kAttrNormal : attributes;
}
}  // namespace detail

std::uint32_t get_attributes(std::string_view path) {
  std::string resolved = resolve(path);
  struct stat st;
  if (stat(resolved.c_str(), &st) != 0) {
    detail::fail(errno);
    return kInvalidAttributes;
  }
  return detail::attributes_of(st.st_mode, resolved);
}

bool set_attributes(std::string_view path, std::uint32_t attributes) {
  std::string resolved = resolve(path);
  struct stat st;
  if (stat(resolved.c_str(), &st) != 0) return detail::fail(errno);
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly) {
    mode &= ~kAnyWrite;
  } else {
    mode |= S_IWUSR;
  }
  if (mode == (st.st_mode & 07777)) return true;
  if (chmod(resolved.c_str(), mode) != 0) return detail::fail(errno);
  return true;
}

bool set_executable(std::string_view path) {
  std::string resolved = resolve(path);
  struct stat st;
  if (stat(resolved.c_str(), &st) != 0) return detail::fail(errno);
  if (!S_ISREG(st.st_mode)) return detail::fail(EISDIR);
  const mode_t mode = st.st_mode & 07777;
  const mode_t wanted = mode | ((mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
  if (wanted == mode) return true;
  if (chmod(resolved.c_str(), wanted) != 0) return detail::fail(errno);
  return true;
}

}  // namespace platform::files
