// The update log: one stdio stream on "update.log" beside the program file.
//
// Every writer formats into its own 1024-byte buffer and writes under one
// lock, so records from the window thread and the update worker never mix
// mid-line. The time stamp buffer is shared and also written under the lock.
#include "launcher/app/update_log.h"

#include <fcntl.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ascii_case/ascii_case.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"

namespace {

constexpr std::size_t kMessageSize = 1024;
constexpr std::size_t kModulePathSize = 260;  // the launcher's path limit

// Constant-initialised, so usable from the static application object's
// constructor whatever the order of static construction.
std::mutex g_log_lock;
std::FILE* g_log = nullptr;
char g_time_stamp[18];
char g_write_log_buffer[kMessageSize];
char g_write_log_flush_buffer[kMessageSize];
char g_write_log_raw_buffer[kMessageSize];
char g_write_log_raw_flush_buffer[kMessageSize];
// The capture of this thread, if any (LogCapture).
thread_local std::string* t_capture = nullptr;

void FormatTimeStampLocked() {
  const platform::clock::SystemTime t = platform::clock::local_time();
  // The moduli only tell the compiler the ranges: 17 characters always fit.
  std::snprintf(g_time_stamp, sizeof g_time_stamp, "%04u%02u%02u-%02u:%02u:%02u",
                t.year % 10000u, t.month % 100u, t.day % 100u, t.hour % 100u, t.minute % 100u,
                t.second % 100u);
}

// Writes one record piece; the caller holds the lock.
bool WriteLocked(char* buffer, bool stamped, bool flush, const char* format, std::va_list args) {
  if (g_log == nullptr && t_capture == nullptr) return false;
  // vsnprintf cuts a longer message at kMessageSize - 1 characters.
  if (std::vsnprintf(buffer, kMessageSize, format, args) < 0) buffer[0] = '\0';
  if (t_capture != nullptr) {
    if (stamped) {
      FormatTimeStampLocked();
      t_capture->append(g_time_stamp).append(" ");
    }
    t_capture->append(buffer);
    return true;
  }
  int written;
  if (stamped) {
    FormatTimeStampLocked();
    written = std::fprintf(g_log, "%s %s", g_time_stamp, buffer);
  } else {
    written = std::fputs(buffer, g_log);
  }
  if (flush && std::fflush(g_log) != 0) return false;
  return written >= 0;
}

bool WriteLockedV(char* buffer, bool stamped, bool flush, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const bool ok = WriteLocked(buffer, stamped, flush, format, args);
  va_end(args);
  return ok;
}

}  // namespace

bool OpenUpdateLog() {
  const std::string module = platform::files::module_path();
  if (module.empty() || module.size() >= kModulePathSize) return false;

  char lowered[kModulePathSize];
  platform::ascii_case::LowerInto(module.c_str(), lowered);
  // A dummy process appends to what its first stage wrote. The test is on the
  // whole lowered path, so a folder named like "x.dmy" also appends.
  const bool append = std::strstr(lowered, ".dmy") != nullptr;

  // The log lies beside the program file: in the program's real folder (the
  // lowered text may not name an existing folder here), an existing log
  // found whatever the case of its name.
  const platform::files::SplitPath parts = platform::files::split_path(module);
  const std::string log_path = platform::files::resolve(parts.dir + "update.log");
  // A read-only log can still be rewritten; a missing one is simply created.
  platform::files::set_attributes(log_path, platform::files::kAttrNormal);

  std::lock_guard<std::mutex> lock(g_log_lock);
  if (g_log != nullptr) std::fclose(g_log);
  g_log = std::fopen(log_path.c_str(), append ? "a" : "w");
  if (g_log == nullptr) return false;
  // The dummy process appends while its first stage still writes its last
  // lines: every write goes to the end, so neither overwrites the other.
  const int fd = fileno(g_log);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
  if (append) WriteLockedV(g_write_log_buffer, true, false, ">>>>>>>>>>>>>> START DUMMY-PROCESS \n");
  return true;
}

bool OpenUpdateLogAt(const char* path) {
  const std::string log_path = platform::files::resolve(path);
  platform::files::set_attributes(log_path, platform::files::kAttrNormal);
  std::lock_guard<std::mutex> lock(g_log_lock);
  if (g_log != nullptr) std::fclose(g_log);
  g_log = std::fopen(log_path.c_str(), "w");
  return g_log != nullptr;
}

void CloseUpdateLog() {
  std::lock_guard<std::mutex> lock(g_log_lock);
  if (g_log == nullptr) return;
  std::fclose(g_log);
  g_log = nullptr;
}

bool WriteLogText(std::string_view text, bool flush) {
  std::lock_guard<std::mutex> lock(g_log_lock);
  if (t_capture != nullptr) {
    t_capture->append(text);
    return true;
  }
  if (g_log == nullptr) return false;
  const bool written = text.empty() || std::fwrite(text.data(), 1, text.size(), g_log) == text.size();
  if (flush && std::fflush(g_log) != 0) return false;
  return written;
}

LogCapture::LogCapture(std::string& text) { t_capture = &text; }

LogCapture::~LogCapture() { t_capture = nullptr; }

const char* LogTimeStamp() {
  std::lock_guard<std::mutex> lock(g_log_lock);
  FormatTimeStampLocked();
  return g_time_stamp;
}

bool WriteLog(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_log_lock);
  std::va_list args;
  va_start(args, format);
  const bool ok = WriteLocked(g_write_log_buffer, /*stamped=*/true, /*flush=*/false, format, args);
  va_end(args);
  return ok;
}

bool WriteLogFlush(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_log_lock);
  std::va_list args;
  va_start(args, format);
  const bool ok = WriteLocked(g_write_log_flush_buffer, /*stamped=*/true, /*flush=*/true, format, args);
  va_end(args);
  return ok;
}

bool WriteLogRaw(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_log_lock);
  std::va_list args;
  va_start(args, format);
  const bool ok = WriteLocked(g_write_log_raw_buffer, /*stamped=*/false, /*flush=*/false, format, args);
  va_end(args);
  return ok;
}

bool WriteLogRawFlush(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_log_lock);
  std::va_list args;
  va_start(args, format);
  const bool ok = WriteLocked(g_write_log_raw_flush_buffer, /*stamped=*/false, /*flush=*/true, format, args);
  va_end(args);
  return ok;
}
