#include "tools/mkpatch/patch_time.h"

#include <cstdio>
#include <ctime>

#include "launcher/patch/patch_format.h"

namespace mkpatch {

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

bool fits_zip_entry(const PatchTime& t) {
  return t.year >= 1980 && t.year <= 2107;
}

}  // namespace mkpatch
