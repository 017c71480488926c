#include "launcher/patch/file_info_line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "launcher/patch/patch_format.h"
#include "launcher/patch/token.h"

using patch_format::kFieldSeparator;

namespace {

std::int32_t ReadNumber(const char* text) {
  errno = 0;
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

// One "%Nd" conversion of sscanf on TEXT from AT: blanks skipped, then a
// sign and digits, WIDTH characters at most. False when no digit stands there.
bool ScanNumber(std::string_view text, std::size_t& at, int width, int& value) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (at < text.size() && blank(text[at])) ++at;
  std::size_t p = at;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
    --width;
  }
  int digits = 0;
  int number = 0;
  for (; digits < width && p < text.size() && text[p] >= '0' && text[p] <= '9'; ++digits, ++p) {
    number = number * 10 + (text[p] - '0');
  }
  if (digits == 0) return false;
  value = negative ? -number : number;
  at = p;
  return true;
}

}  // namespace

platform::clock::SystemTime ReadListTime(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  static constexpr int kWidths[6] = {4, 2, 2, 2, 2, 2};
  int field[6] = {0, 0, 0, 0, 0, 0};
  std::size_t at = 0;
  for (int i = 0; i < 6 && ScanNumber(text, at, kWidths[i], field[i]); ++i) {
  }
  platform::clock::SystemTime t{};
  t.year = static_cast<std::uint16_t>(field[0]);
  t.month = static_cast<std::uint16_t>(field[1]);
  t.day = static_cast<std::uint16_t>(field[2]);
  t.hour = static_cast<std::uint16_t>(field[3]);
  t.minute = static_cast<std::uint16_t>(field[4]);
  t.second = static_cast<std::uint16_t>(field[5]);
  return t;
}

bool ReadFileInfo(const char* line, std::size_t length, sFileInfo& info) {
  info = sFileInfo{};
  cFieldReader reader;
  if (!reader.Load(line, length)) return false;
  char size[cFieldReader::kTextSize];
  char zip_size[cFieldReader::kTextSize];
  if (!reader.GetField(info.szName, kFieldSeparator) || !reader.GetField(info.szTime, kFieldSeparator) ||
      !reader.GetField(size, kFieldSeparator) || !reader.GetField(zip_size, kFieldSeparator)) {
    info = sFileInfo{};
    return false;
  }
  // The last field ends at the line feed, or at the end of a last line
  // without one; the line feed is not part of it.
  reader.GetField(info.szArchive, '\n');
  info.nSize = ReadNumber(size);
  info.nZipSize = ReadNumber(zip_size);
  return true;
}
