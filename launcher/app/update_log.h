// The launcher's plain-text log "update.log", beside the program file.
//
// Four printf-style writers: WriteLog and WriteLogFlush begin a record with the
// local time stamp and a blank; the Raw writers continue a record. Messages
// carry their own line feeds. Every writer returns false and writes nothing
// when no log is open. A message longer than 1023 characters is cut there.
// Writers may be called from any thread: one lock keeps lines whole.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

bool OpenUpdateLog();
// Opens (replacing) the log at PATH instead of beside the program file: for
// programs that play the launcher in another folder (the headless patcher),
// and for tests (tests/support/update_log).
bool OpenUpdateLogAt(const char* path);
void CloseUpdateLog();

bool WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool WriteLogFlush(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool WriteLogRaw(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool WriteLogRawFlush(const char* format, ...) __attribute__((format(printf, 1, 2)));

// TEXT as it stands (no cut), continuing a record; flushed when FLUSH.
bool WriteLogText(std::string_view text, bool flush);

// While a LogCapture lives, what its thread writes to the log (time stamps
// included) is appended to its text instead, for the writer to put in the
// log later, in an order of its own (the download loop fetches ahead of the
// entry whose line it is writing). Captures do not nest.
class LogCapture {
 public:
  explicit LogCapture(std::string& text);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
};

// "%04d%02d%02d-%02d:%02d:%02d" of the local time now. The text lives in a
// shared buffer until the next call.
const char* LogTimeStamp();
