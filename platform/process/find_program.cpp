// The Windows search order for a program named on a command line.
//
// Windows looks for a bare name in the folder of the running program first,
// then in the current folder, then along PATH; a name with an extension is
// taken unchanged (no ".exe" is added: programs here have none). Names are
// matched ignoring case, like every path of the files layer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files/files.h"
#include "platform/process/process.h"

namespace platform::process {

namespace {

bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string found_in(const std::string& folder, std::string_view name) {
  std::string candidate = files::resolve(folder + "/" + std::string(name));
  return is_executable_file(candidate) ? candidate : std::string();
}

std::string own_folder() {
  std::string own = files::module_path();
  std::size_t slash = own.find_last_of('/');
  return slash == std::string::npos ? std::string() : own.substr(0, slash);
}

}  // namespace

std::string find_program(std::string_view name) {
  if (name.empty()) return {};
  if (name.find_first_of("/\\") != std::string_view::npos) {
    std::string path = files::resolve(name);
    return is_executable_file(path) ? path : std::string();
  }

  if (std::string own = own_folder(); !own.empty()) {
    if (std::string path = found_in(own, name); !path.empty()) return path;
  }
  if (std::string path = found_in(".", name); !path.empty()) return path;

  const char* path_variable = std::getenv("PATH");
  std::string_view folders = path_variable ? path_variable : "";
  while (!folders.empty()) {
    std::size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty()) continue;  // the current folder was searched already
    if (std::string path = found_in(std::string(folder), name); !path.empty()) return path;
  }
  return {};
}

}  // namespace platform::process
