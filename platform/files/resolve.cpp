// Case-insensitive path resolution, as Windows file systems behave.
//
// Each component is looked up in the folder reached so far: a component that
// exists exactly as written is taken as it is (one lstat, no folder scan);
// otherwise the folder's entries are compared ignoring ASCII case. When
// several entries differ from the component only in case, the one that sorts
// first byte-wise is taken, so the choice does not depend on directory order.
// From the first component that matches nothing on, the rest is kept as
// written: that is the part a caller is about to create.
#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/files/files.h"

namespace platform::files {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The entry of FOLDER (a prefix ending in "/", or empty for ".") that names
// COMPONENT, if any.
std::optional<std::string> find_entry(const std::string& folder, const std::string& component) {
  struct stat st;
  if (lstat((folder + component).c_str(), &st) == 0) return component;

  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!equal_ignoring_ascii_case(name, component)) continue;
    if (!best || name < *best) best = std::string(name);
  }
  closedir(dir);
  return best;
}

}  // namespace

std::string resolve(std::string_view path) {
  std::string in(path);
  for (char& c : in) {
    if (c == '\\') c = '/';
  }

  std::string out;
  out.reserve(in.size());
  bool matching = true;
  std::size_t pos = 0;
  while (pos < in.size()) {
    if (in[pos] == '/') {
      out += '/';
      ++pos;
      continue;
    }
    std::size_t end = in.find('/', pos);
    if (end == std::string::npos) end = in.size();
    std::string component = in.substr(pos, end - pos);
    if (matching && component != "." && component != "..") {
      if (auto found = find_entry(out, component)) {
        component = *found;
      } else {
        matching = false;
      }
    }
    out += component;
    pos = end;
  }
  return out;
}

}  // namespace platform::files
