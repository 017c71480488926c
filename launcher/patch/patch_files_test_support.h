// Helpers of the tests of version check, file lists and extraction.
//
// GameFolder: a temporary folder that is the current directory while it
// lives. ScopedUpdateLog and ScopedZone (shared): the update log in a file of
// the test's own, TZ for one test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/app/update_log.h"
#include "platform/files/files.h"
#include "tests/support/scoped_zone/scoped_zone.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/update_log/scoped_update_log.h"

namespace patch_files_test {

using test_support::ReadFile;
using test_support::ScopedUpdateLog;
using test_support::WriteFile;

class GameFolder {
 public:
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  test_support::TempDir folder_{"patch_files_test"};
  test_support::ScopedChdir inside_{folder_.path()};
  std::filesystem::path path_ = folder_.path();
};

using test_support::ScopedZone;

// A zone of UTC+1 whose daylight time (UTC+2) is in effect today, or (with
// IN_EFFECT false) is not: the rule puts a daylight period around today or
// half a year away, so the test does not depend on the date.
inline std::string DaylightZone(bool in_effect) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const int today = utc.tm_yday + 1;  // "Jn" days count 1..365
  const int middle = in_effect ? today : (today + 182 - 1) % 365 + 1;
  auto day = [](int d) { return (d - 1 + 365) % 365 + 1; };
  return "XST-1XDT,J" + std::to_string(day(middle - 20)) + "/0,J" + std::to_string(day(middle + 20)) + "/0";
}

}  // namespace patch_files_test
