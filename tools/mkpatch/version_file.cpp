/*
 * Writes the version file, reads one back and checks the values that go into it. version_file_text
 * joins values as they stand, so they need to have passed value_problem first: a ';', a line break
 * or an outer blank would come back changed from parse_version_file.
 */
#include "tools/mkpatch/version_file.h"

#include "platform/ascii_case/ascii_case.h"

namespace mkpatch {

namespace ascii_case = platform::ascii_case;

namespace {

bool is_trimmed_character(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_trimmed_character(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trimmed_character(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string version_file_text(const VersionInfo& info) {
  std::string text = "version=" + info.version + "\n";
  if (!info.notice.empty()) text += "notice=" + info.notice + "\n";
  text += "filelist=" + info.file_list + "\n";
  for (const auto& url : info.patch_urls) text += "patch=" + url + "\n";
  return text;
}

VersionInfo parse_version_file(std::string_view text) {
  VersionInfo info;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    // Without "=" the whole line is the key and the value stays empty, so a bare "version" line
    // clears a version read earlier.
    const auto equals = line.find('=');
    const std::string key = ascii_case::ToLower(trim(line.substr(0, equals)));
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = line.substr(equals + 1);
      // The cut at ';' comes before the trim, so "1.2 ; note" gives "1.2" without the blank.
      value = trim(value.substr(0, value.find(';')));
    }
    if (key == "version") {
      info.version = value;
    } else if (key == "notice") {
      info.notice = value;
    } else if (key == "filelist") {
      info.file_list = value;
    } else if (key == "patch") {
      // This leaves the loop, not just the line: after a 17th patch line, even a later "version"
      // line is ignored.
      if (info.patch_urls.size() == kMaxPatchUrls) break;
      info.patch_urls.emplace_back(value);
    }
  }
  return info;
}

std::string value_problem(std::string_view value) {
  if (value.empty()) return "is empty";
  if (value.size() > kMaxValue) {
    return "is " + std::to_string(value.size()) + " characters long; the launcher reads at most " +
           std::to_string(kMaxValue);
  }
  // The same trim as in parse_version_file, so the two agree on what counts as a blank.
  if (trim(value) != value) return "begins or ends with a blank, which the launcher trims";
  for (char c : value) {
    if (c == ';') return "holds ';', where the launcher cuts the value";
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "holds a control character";
  }
  return {};
}

std::string version_problem(std::string_view version) {
  if (auto why = value_problem(version); !why.empty()) return why;
  // Compared without regard to letter case, so "first version." is refused as well.
  if (ascii_case::ToLower(version) == ascii_case::ToLower(kFirstRunVersion)) {
    return "is the version a fresh install reports, so fresh installs would never update";
  }
  return {};
}

}  // namespace mkpatch
