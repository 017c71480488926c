// UI files of a custom width, copied from the stock set.
#include "settings/src/settings/ui_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <iostream>

#include "platform/files/files.h"
#include "settings/src/settings/system_error.h"

namespace settings {

namespace fs = std::filesystem;

namespace {

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// errno of the files layer's last failure; never 0 for a failure.
int files_error() {
  const int error = platform::files::last_error();
  return error != 0 ? error : EIO;
}

// mkdir -p on a resolved path: components that exist are used as they are.
int make_directories(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return error.value();
  return is_directory(path) ? 0 : ENOTDIR;
}

// Both paths already resolved; DESTINATION exists as a directory.
int copy_directory_contents(const std::string& source, const std::string& destination) {
  std::error_code error;
  // Stepped with error codes: a range-for would throw on a read failure.
  fs::directory_iterator it(source, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::string from = source + "/" + name;
    // An existing entry of another letter case is the same entry here.
    const std::string to = platform::files::resolve(destination + "/" + name);
    if (is_directory(from)) {
      if (int failed = make_directories(to)) return failed;
      if (int failed = copy_directory_contents(from, to)) return failed;
      continue;
    }
    if (!platform::files::copy_file(from, to, false)) return files_error();
  }
  return error ? error.value() : 0;
}

}  // namespace

std::string expand_width(std::string_view path_template, std::uint32_t width) {
  const std::string number = std::to_string(width);
  std::string out;
  for (std::size_t i = 0; i < path_template.size(); ++i) {
    if (path_template.compare(i, 2, "{}") == 0) {
      out += number;
      ++i;
    } else {
      out += path_template[i];
    }
  }
  return out;
}

int copy_directory(const std::string& source, const std::string& destination) {
  const std::string from = platform::files::resolve(source);
  if (!is_directory(from)) return ENOENT;
  const std::string to = platform::files::resolve(destination);
  if (int failed = make_directories(to)) return failed;
  return copy_directory_contents(from, to);
}

std::vector<std::string> copy_custom_resolution_files(const Settings& settings) {
  std::vector<std::string> problems;
  const std::uint32_t width = settings.custom_width;
  if (!settings.custom_resolution || width == 800 || width == 1024) return problems;
  const std::uint32_t source_width = width < 1024 ? 800 : 1024;

  for (std::string_view path_template : UI_DEFINITION_FILES) {
    const std::string source = expand_width(path_template, source_width);
    const std::string destination = expand_width(path_template, width);
    std::cout << "Custom resolution: Copying file " << source << " to " << destination << '\n';
    if (!platform::files::copy_file(platform::files::resolve(source),
                                    platform::files::resolve(destination), false)) {
      problems.push_back("Could not copy " + source + " => " + destination + ": " +
                         system_error_text(files_error()));
    }
  }

  const std::string source = expand_width(LOADING_IMAGE_DIRECTORY, source_width);
  const std::string destination = expand_width(LOADING_IMAGE_DIRECTORY, width);
  std::cout << "Custom resolution: Copying directory " << source << " to " << destination << '\n';
  if (int failed = copy_directory(source, destination)) {
    problems.push_back("Could not copy directory " + source + " => " + destination + ": " +
                       system_error_text(failed));
  }
  return problems;
}

}  // namespace settings
