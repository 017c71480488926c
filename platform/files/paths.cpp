// Path splitting like _splitpath, and the running program's own path.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files/detail.h"
#include "platform/files/files.h"

namespace platform::files {

SplitPath split_path(std::string_view path) {
  SplitPath parts;
  std::size_t name_start = path.find_last_of("/\\");
  name_start = (name_start == std::string_view::npos) ? 0 : name_start + 1;
  parts.dir = std::string(path.substr(0, name_start));

  std::string_view name = path.substr(name_start);
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) {
    parts.fname = std::string(name);
  } else {
    parts.fname = std::string(name.substr(0, dot));
    parts.ext = std::string(name.substr(dot));
  }
  return parts;
}

std::string module_path() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      detail::fail(errno);
      return {};
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(length));
      // A program file replaced while it runs shows as "PATH (deleted)"; the
      // program was still started as PATH.
      constexpr std::string_view kDeleted = " (deleted)";
      struct stat st;
      if (path.ends_with(kDeleted) && ::lstat(path.c_str(), &st) != 0) {
        path.resize(path.size() - kDeleted.size());
      }
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform::files
