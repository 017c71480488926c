// The update log of one test, in a file of its own.
//
// Implements: while a ScopedUpdateLog lives, this process's update log
// (launcher/app/update_log.h) is open on "update.log" in a fresh temporary
// folder, or in a folder the test names (a game folder, where the runs keep
// their log), through OpenUpdateLogAt. Test programs running side by side
// never share a log, and no test needs a process of its own for it. Text()
// flushes the stream and reads what was written; Lines() gives the lines
// without their time stamps. The log is closed when the object goes.
//
// Does not implement: the log beside the program file (OpenUpdateLog);
// the launcher_app tests check that one through copies of their probe.
//
//   test_support::ScopedUpdateLog log;
//   ... code that logs ...
//   EXPECT_EQ(log.Lines().back(), "ERROR: LOCAL FILE - INVALID_HANDLE_VALUE");
#pragma once

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/app/update_log.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace test_support {

class ScopedUpdateLog {
 public:
  ScopedUpdateLog() : folder_(std::make_unique<TempDir>("qv-log")) { Open(folder_->path()); }
  explicit ScopedUpdateLog(const std::string& folder) { Open(folder); }
  ~ScopedUpdateLog() { CloseUpdateLog(); }
  ScopedUpdateLog(const ScopedUpdateLog&) = delete;
  ScopedUpdateLog& operator=(const ScopedUpdateLog&) = delete;

  const std::string& path() const { return path_; }

  // Everything written so far (WriteLog leaves its line in the stream's
  // buffer; this flushes it first).
  std::string Text() const {
    WriteLogRawFlush("%s", "");
    return ReadFile(path_);
  }

  // The lines so far, each without its time stamp ("20261220-21:05:09 ",
  // 18 characters); a line too short for one is kept whole.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(Text());
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line.size() >= 18 ? line.substr(18) : line);
    }
    return lines;
  }

 private:
  void Open(const std::string& folder) {
    path_ = folder + "/update.log";
    if (!OpenUpdateLogAt(path_.c_str())) {
      throw std::runtime_error("cannot open the update log " + path_ + ": " + std::strerror(errno));
    }
  }

  std::unique_ptr<TempDir> folder_;  // when the log has a folder of its own
  std::string path_;
};

}  // namespace test_support
