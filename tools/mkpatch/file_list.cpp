/*
 * Turns list entries into text lines and back, with both directions relying on the same field
 * order. Writing goes through one helper, so the server line and the local line can differ in
 * their last two fields alone. Reading cuts the text at line feeds, checks each line strictly and
 * stops at the first bad one.
 */
#include "tools/mkpatch/file_list.h"

#include <charconv>

#include "launcher/patch/patch_format.h"

namespace mkpatch {

namespace {

using patch_format::kFieldSeparator;

std::string line_of(std::string_view name, std::string_view time, std::uint64_t size,
                    std::uint64_t zip_size, std::string_view archive) {
  std::string line;
  // 48 covers the 14 time digits, four separators, the line feed and 29 digits for the two sizes;
  // a longer line just makes the string grow.
  line.reserve(name.size() + archive.size() + 48);
  line.append(name).push_back(kFieldSeparator);
  line.append(time).push_back(kFieldSeparator);
  line.append(std::to_string(size)).push_back(kFieldSeparator);
  line.append(std::to_string(zip_size)).push_back(kFieldSeparator);
  line.append(archive).push_back('\n');
  return line;
}

bool parse_number(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  const auto end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Overflow sets ec, and the end check refuses trailing text: "12a" parses 12 but stops before
  // the "a".
  return ec == std::errc() && ptr == end;
}

bool parse_line(std::string_view line, ListEntry& entry) {
  std::string_view fields[5];
  for (int i = 0; i < 4; ++i) {
    const auto cut = line.find(kFieldSeparator);
    if (cut == std::string_view::npos) return false;
    fields[i] = line.substr(0, cut);
    line.remove_prefix(cut + 1);
  }
  fields[4] = line;
  // A sixth field would otherwise end up inside the archive path.
  if (fields[4].find(kFieldSeparator) != std::string_view::npos) return false;
  if (!fields[0].starts_with("./") || !fields[4].starts_with("./")) return false;
  if (fields[1].size() != 14) return false;
  for (char c : fields[1]) {
    if (c < '0' || c > '9') return false;
  }
  entry.name = fields[0];
  entry.time = fields[1];
  entry.archive = fields[4];
  // The numbers are checked last, so a failure here leaves the entry partly filled; parse_list
  // then drops it.
  return parse_number(fields[2], entry.size) && parse_number(fields[3], entry.zip_size);
}

}  // namespace

std::string server_line(const ListEntry& e) {
  return line_of(e.name, e.time, e.size, e.zip_size, e.archive);
}

std::string local_line(const ListEntry& e) {
  return line_of(e.name, e.time, e.size, 0, e.name);
}

std::string list_text(const std::vector<ListEntry>& entries) {
  std::string text;
  for (const auto& e : entries) text += server_line(e);
  return text;
}

bool parse_list(std::string_view text, std::vector<ListEntry>& entries, std::string& error) {
  entries.clear();
  int number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    // Text cut off in its last line is refused, while empty text is a valid list with no entries.
    if (end == std::string_view::npos) {
      error = "line " + std::to_string(number) + " has no line feed";
      return false;
    }
    ListEntry entry;
    if (!parse_line(text.substr(0, end), entry)) {
      error = "line " + std::to_string(number) + " is not a file list line";
      return false;
    }
    entries.push_back(std::move(entry));
    text.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace mkpatch
