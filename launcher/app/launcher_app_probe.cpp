// Runs launcher functions that write the update log beside this program, so
// tests can check the file:
//   launcher_app_probe records|threads|closed|shared   the log writers
//   launcher_app_probe run PROGRAM ARGUMENTS      RunProcess
//   launcher_app_probe regwrite KEY VALUE TEXT    WriteRegValue
// Exit code 0 when the functions returned what they should (for run and
// regwrite: 0 on success, 1 on failure).
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "launcher/app/process_functions.h"
#include "launcher/app/registry_functions.h"
#include "launcher/app/update_log.h"
#include "platform/files/unique_file.h"

namespace {

int Records() {
  bool ok = WriteLog("first %d\n ", 1);
  ok &= WriteLogFlush("second %s\n", "two");
  ok &= WriteLogRaw("raw ");
  ok &= WriteLogRawFlush("continued\n");
  const std::string long_message(2000, 'x');
  ok &= WriteLogRawFlush("%s\n", long_message.c_str());
  return ok ? 0 : 1;
}

// Two threads each write whole lines; the test checks none was torn.
int Threads() {
  constexpr int kLines = 2000;
  bool ok[2] = {true, true};
  auto writer = [&](int id) {
    const std::string body(100, static_cast<char>('a' + id));
    for (int i = 0; i < kLines; ++i) {
      if (i % 2 == 0) {
        ok[id] &= WriteLogFlush("T%d %s\n", id, body.c_str());
      } else {
        ok[id] &= WriteLog("T%d %s\n", id, body.c_str());
      }
    }
  };
  std::thread a(writer, 0);
  std::thread b(writer, 1);
  a.join();
  b.join();
  return ok[0] && ok[1] ? 0 : 1;
}

// After the log is closed every writer refuses and writes nothing.
int Closed() {
  WriteLogFlush("before close\n");
  CloseUpdateLog();
  const bool any = WriteLog("a\n") || WriteLogFlush("b\n") || WriteLogRaw("c\n") ||
                   WriteLogRawFlush("d\n");
  return any ? 1 : 0;
}

// Another process appends to the log between two records of this one, as a
// dummy process does while its first stage ends.
int Shared(const char* log_path) {
  WriteLogFlush("first stage\n");
  platform::files::UniqueFile other(std::fopen(log_path, "a"));
  if (!other) return 1;
  std::fputs("dummy process\n", other.get());
  other.reset();
  return WriteLogFlush("first stage again\n") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenUpdateLog()) return 2;
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "records") == 0) return Records();
  if (std::strcmp(mode, "threads") == 0) return Threads();
  if (std::strcmp(mode, "closed") == 0) return Closed();
  if (std::strcmp(mode, "shared") == 0 && argc == 3) return Shared(argv[2]);
  if (std::strcmp(mode, "run") == 0 && argc == 4) return RunProcess(argv[2], argv[3]) ? 0 : 1;
  if (std::strcmp(mode, "regwrite") == 0 && argc == 5) {
    return WriteRegValue(argv[2], argv[4], argv[3], HKEY_CURRENT_USER) == REG_OK ? 0 : 1;
  }
  return 3;
}
