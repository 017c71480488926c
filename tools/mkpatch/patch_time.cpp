/*
 * Shifts seconds since 1970 by a fixed bias and splits them into calendar fields, so the result
 * does not depend on the machine's time zone; reading a text back undoes both steps, then runs the
 * forward path again as a check.
 */
#include "tools/mkpatch/patch_time.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "launcher/patch/patch_format.h"

namespace mkpatch {

// With the nine-hour bias, 0 becomes 1970-01-01 09:00:00.
PatchTime to_patch_time(std::int64_t unix_seconds) {
  const std::time_t shifted =
      static_cast<std::time_t>(unix_seconds + patch_format::kPatchTimeBiasMinutes * 60LL);
  std::tm utc{};
  gmtime_r(&shifted, &utc);
  PatchTime t;
  t.year = utc.tm_year + 1900;
  t.month = utc.tm_mon + 1;
  t.day = utc.tm_mday;
  t.hour = utc.tm_hour;
  t.minute = utc.tm_min;
  t.second = utc.tm_sec;
  return t;
}

std::string list_time_text(const PatchTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  return text;
}

bool list_time_seconds(const std::string& text, std::int64_t& unix_seconds) {
  // The digit check comes first, so std::stoi below can neither throw nor meet a sign or a space.
  if (text.size() != 14 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  std::tm t{};
  t.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(text.substr(4, 2)) - 1;
  t.tm_mday = std::stoi(text.substr(6, 2));
  t.tm_hour = std::stoi(text.substr(8, 2));
  t.tm_min = std::stoi(text.substr(10, 2));
  t.tm_sec = std::stoi(text.substr(12, 2));
  const std::int64_t shifted = timegm(&t);
  unix_seconds = shifted - patch_format::kPatchTimeBiasMinutes * 60LL;
  // timegm folds a day 32 into the next month: only a time that reads back
  // as the same text is one.
  return list_time_text(to_patch_time(unix_seconds)) == text;
}

// A DOS date keeps the year in seven bits counted from 1980, so 1980 + 127 = 2107 is the last.
bool fits_zip_entry(const PatchTime& t) {
  return t.year >= 1980 && t.year <= 2107;
}

}  // namespace mkpatch
