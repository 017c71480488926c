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

}  // namespace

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
