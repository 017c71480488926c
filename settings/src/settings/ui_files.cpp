// UI files of a custom width, copied from the stock set.
#include "settings/src/settings/ui_files.h"

#include <cerrno>
#include <iostream>

#include "platform/files/files.h"
#include "platform/files/folder.h"
#include "settings/src/settings/system_error.h"

namespace settings {

namespace files = platform::files;

namespace {

// errno of the files layer's last failure; never 0 for a failure.
int files_error() {
  const int error = files::last_error();
  return error != 0 ? error : EIO;
}

bool is_directory(const std::string& path) {
  const std::uint32_t attributes = files::get_attributes(path);
  return attributes != files::kInvalidAttributes && (attributes & files::kAttrDirectory) != 0;
}

// Creates PATH and its missing parents, one component at a time; components
// that exist (in any letter case) are used as they are. "/" and "\"
// separate.
int make_directories(const std::string& path) {
  for (std::size_t end = path.find_first_of("/\\", 1);; end = path.find_first_of("/\\", end + 1)) {
    const std::string part = path.substr(0, end);
    if (!is_directory(part) && !files::create_directory(part)) {
      // Lost a race with another creator: fine when it is a folder now.
      if (!is_directory(part)) return files_error();
    }
    if (end == std::string::npos) return 0;
  }
}

// Copies what SOURCE holds into the existing folder DESTINATION.
int copy_directory_contents(const std::string& source, const std::string& destination) {
  const auto entries = files::list_folder(source);
  if (!entries) return files_error();
  for (const files::FolderEntry& entry : *entries) {
    const std::string from = source + "/" + entry.name;
    const std::string to = destination + "/" + entry.name;
    // Symbolic links are not followed into folders (no loops); a link to a
    // file is copied as the file's content.
    if ((entry.attributes & files::kAttrDirectory) != 0) {
      if (int failed = make_directories(to)) return failed;
      if (int failed = copy_directory_contents(from, to)) return failed;
      continue;
    }
    if (!files::copy_file(from, to, false)) return files_error();
  }
  return 0;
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
  if (files::get_attributes(source) == files::kInvalidAttributes) return ENOENT;
  if (!is_directory(source)) return ENOTDIR;
  if (int failed = make_directories(destination)) return failed;
  return copy_directory_contents(source, destination);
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
    if (!files::copy_file(source, destination, false)) {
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
