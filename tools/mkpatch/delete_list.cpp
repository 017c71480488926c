/*
 * Turns the operator's list into checked entries, writes them out as text and matches them against
 * published paths. read_delete_list keeps a line as written when delete_entry_problem returns an
 * empty text, and otherwise records the reason and reads on. deletes_file does not repeat those
 * checks; it only brings both sides to one spelling before comparing.
 */
#include "tools/mkpatch/delete_list.h"

#include <fstream>
#include <sstream>

#include "launcher/patch/patch_format.h"
#include "platform/ascii_case/ascii_case.h"

namespace mkpatch {

namespace ascii_case = platform::ascii_case;

namespace {

// "./a\b" and "a/b" name the same file for the launcher.
std::string normalized(std::string_view path) {
  // Backslashes are turned first so that a leading ".\" is stripped too: ".\Data\A.TXT" becomes
  // "data/a.txt".
  std::string text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  while (text.starts_with("./")) text.erase(0, 2);
  return ascii_case::ToLower(text);
}

// Tests whole path parts, so "a..b" passes while "a/../b" is refused, even though it would stay
// inside.
bool climbs_out(std::string_view path) {
  std::string_view rest = path;
  while (true) {
    const auto cut = rest.find_first_of("/\\");
    if (rest.substr(0, cut) == "..") return true;
    if (cut == std::string_view::npos) return false;
    rest.remove_prefix(cut + 1);
  }
}

}  // namespace

std::string delete_entry_problem(std::string_view entry) {
  if (entry.size() + 1 > patch_format::kMaxDeleteLine) {
    return "is " + std::to_string(entry.size() + 1) +
           " characters with its line feed; the launcher ignores lines over " +
           std::to_string(patch_format::kMaxDeleteLine);
  }
  for (char c : entry) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "holds a control character";
  }
  std::string_view path = entry;
  if (entry.find('*') != std::string_view::npos) {
    if (entry.front() != '*' || entry.find('*', 1) != std::string_view::npos) {
      return "holds '*' other than as its first character (\"*folder\" names a folder)";
    }
    // The rest must pass the same path rules, so "*../logs" is refused as well.
    path.remove_prefix(1);
    if (path.empty()) return "names no folder after '*'";
  }
  if (path.starts_with('/') || path.starts_with('\\') || path.find(':') != std::string_view::npos ||
      climbs_out(path)) {
    return "is not a relative path inside the client folder; the launcher skips it";
  }
  return {};
}

bool read_delete_list(const std::filesystem::path& file, std::vector<std::string>& entries,
                      std::vector<std::string>& problems) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream whole;
  whole << in.rdbuf();
  if (in.bad()) return false;

  std::istringstream lines(whole.str());
  std::string line;
  // Empty lines are counted too, so the number matches what an editor shows.
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.ends_with('\r')) line.pop_back();
    if (line.empty()) continue;
    if (auto why = delete_entry_problem(line); !why.empty()) {
      problems.push_back(file.string() + ", line " + std::to_string(number) + " \"" + line + "\": " + why);
      continue;
    }
    entries.push_back(line);
  }
  // True even if lines were refused; callers learn of those from `problems`.
  return true;
}

std::string delete_list_text(const std::vector<std::string>& entries) {
  std::string text;
  for (const auto& e : entries) text += e + "\n";
  return text;
}

bool deletes_file(std::string_view entry, std::string_view path) {
  const std::string file = normalized(path);
  if (!entry.starts_with('*')) return normalized(entry) == file;
  // "*Data\UI\" becomes "data/ui", which equals the parent of "data/ui/main.ini" but not that of
  // "data/ui/skins/a.ini". A file at the top has an empty parent, matched by an entry such as
  // "*./".
  std::string folder = normalized(entry.substr(1));
  while (folder.ends_with('/')) folder.pop_back();
  const auto slash = file.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : file.substr(0, slash);
  return parent == folder;
}

}  // namespace mkpatch
