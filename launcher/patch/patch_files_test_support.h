// Helpers of the tests of version check, file lists and extraction.
//
// LogCapture: the update log of this test process in a file of its own.
// The log is opened beside the test program as "update.log" and at once
// renamed to a name only this process uses, so test programs running side by
// side never read each other's lines. GameFolder: a temporary folder that is
// the current directory while it lives. ScopedZone (shared): TZ for one test.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "launcher/app/update_log.h"
#include "platform/files/files.h"
#include "tests/support/scoped_zone/scoped_zone.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace patch_files_test {

using test_support::read_file;
using test_support::write_file;

class LogCapture {
 public:
  LogCapture() {
    const std::filesystem::path folder = std::filesystem::path(platform::files::module_path()).parent_path();
    const int lock = ::open((folder / "update.log.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    const bool opened = OpenUpdateLog();
    path_ = folder / ("update.log." + std::to_string(::getpid()));
    if (opened) std::filesystem::rename(folder / "update.log", path_);
    if (lock >= 0) ::close(lock);
    if (!opened) throw std::runtime_error("update log cannot be opened");
  }
  ~LogCapture() {
    CloseUpdateLog();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far.
  std::string Text() const {
    WriteLogRawFlush("%s", "");
    return read_file(path_);
  }

 private:
  std::filesystem::path path_;
};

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
