// FolderBounds: one lstat per folder on the way, a realpath per link.
#include "platform/files/bounds.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/files/files.h"

namespace platform::files {

namespace {

// The canonical path of PATH, empty when it cannot be resolved.
std::string real_path(const std::string& path) {
  char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result(real);
  std::free(real);
  return result;
}

bool is_within(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

FolderBounds::FolderBounds(std::string_view root) : root_(resolve(root)), real_root_(real_path(root_)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

bool FolderBounds::leads_out(std::string_view path) const {
  if (real_root_.empty()) return true;
  if (!path.starts_with(root_)) return true;
  std::size_t pos = root_.size();
  if (pos < path.size() && path[pos] != '/' && root_ != "/") return true;

  const std::string whole(path);
  while (true) {
    while (pos < whole.size() && whole[pos] == '/') ++pos;
    const std::size_t slash = whole.find('/', pos);
    if (slash == std::string::npos) return false;  // the last component
    const std::string folder = whole.substr(0, slash);
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) return false;  // made later, inside
    if (S_ISLNK(st.st_mode)) {
      if (!is_within(real_path(folder), real_root_)) return true;
    } else if (!S_ISDIR(st.st_mode)) {
      return false;  // nothing can lie below a file
    }
    pos = slash + 1;
  }
}

}  // namespace platform::files
