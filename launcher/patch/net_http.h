// HTTP transfers of the patch client.
//
// Implements: CNetHttp, the transfer object of the update object: one internet
// session (one connection, reused), downloads of control files (FetchFile),
// downloads of archives with progress and speed messages to the window
// (FetchArchive into a file, FetchArchiveToMemory into memory), the address
// test (CheckUrl), and the retry policy whose counter spans every transfer of
// the object.
//
// Every download is bounded: a control file by its cap, an archive by the
// archive size its list gives (size_caps.h). A body over its bound fails the
// fetch as soon as it passes the bound, or before any byte of it when the
// server announces a longer one. In time, each request has the session's
// bounds (platform/http), and one file (one address) may lose at most two of
// the longest of them to time-outs over all its attempts, those of its
// callers' retries included: about a minute with the default bounds. Then it
// fails without another request, whatever the retry count says.
//
// An archive fetched into its file is written beside it as a partial
// download first (partial_download.h): an attempt cut short by the network
// (or a killed run) leaves it, and the next attempt asks for the rest only.
//
// With SetParallel(N) above 1 the session holds up to N requests at once:
// the download loop sends the requests of the next archives ahead
// (SendAhead), and a fetch of such an archive takes its request as its first
// attempt, so their answers arrive while earlier archives are read and
// unpacked. Everything else (retries, budgets, log texts) happens when the
// archive's own fetch runs, as without requests sent ahead.
//
// The time-out budget (timeout_budget.h), the requests sent ahead
// (sent_ahead.h) and where a body goes, a file or memory (body_sink.h), are
// types of their own.
//
// Does not implement: caching (every request goes to the server), pauses
// between attempts, resuming a download into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "launcher/patch/body_sink.h"
#include "launcher/patch/partial_download.h"
#include "launcher/patch/sent_ahead.h"
#include "launcher/patch/size_caps.h"
#include "launcher/patch/timeout_budget.h"
#include "platform/http/http.h"

class UpdateRunWindow;

inline constexpr int MAX_RETRY_COUNT = 5;

// The speed of BYTES received in ELAPSED_US microseconds, in whole KiB per
// second; an interval too short to measure counts as 1 microsecond.
int TransferSpeed(std::int64_t bytes, std::int64_t elapsed_us);

// What the speed label shows: the archive bytes received since the last
// report over the time spent receiving them, reported once both are at least
// their minimum. A burst the socket buffer held is thus averaged over a
// second of the transfer, and a fast link gets one report a second, not one
// per 100000 bytes. Time between archives (unpacking, requests) does not
// count, so small archives add up to a report too.
class SpeedMeter {
 public:
  static constexpr std::int64_t kMinBytes = 100000;
  static constexpr std::int64_t kMinMicroseconds = 1000000;

  // A body begins to arrive at NOW_US: time before it is not counted.
  void Begin(std::int64_t now_us) { last_us_ = now_us; }
  // BYTES more arrived by NOW_US; true with SPEED (KiB/s) when a report is
  // due, which starts the next interval.
  bool Add(std::int64_t bytes, std::int64_t now_us, int& speed);
  // Forgets everything measured (a new run).
  void Reset() { *this = SpeedMeter(); }

 private:
  std::int64_t bytes_ = 0;
  std::int64_t elapsed_us_ = 0;
  std::int64_t last_us_ = 0;
};

class CNetHttp {
 public:
  static constexpr int kBlockSize = static_cast<int>(kBodyBlockSize);  // bytes per read and write
  static constexpr const char* kAgent = "CNetHttp DownLoad";

  CNetHttp() = default;
  ~CNetHttp();
  CNetHttp(const CNetHttp&) = delete;
  CNetHttp& operator=(const CNetHttp&) = delete;

  // Opens a new internet session (closing the current one first).
  bool OpenInternet();
  void CloseInternet();

  // True when ADDRESS answers an HTTP request (any status, in STATUS when
  // given); else false with CAUSE, when given, saying why. No retries, no log.
  bool CheckUrl(const char* address, long* status = nullptr, std::string* cause = nullptr);
  // BASE + REMOTE_SUFFIX into the file FOLDER + LOCAL_SUFFIX (plain
  // concatenation). Fails when the answer is an error status, when the body
  // cannot be received whole, when it is larger than CAP, or when the file
  // cannot be written (the log and LocalFailure() say why); a file that was
  // begun is then deleted.
  bool FetchFile(const char* local_suffix, const char* remote_suffix, const char* folder, const char* base,
                 const SizeCap& cap = kFileListArchiveCap);
  // The same, with WM_UPDATE_FILE_PROGRESS per block when EXPECTED_SIZE is not
  // 0 and WM_UPDATE_SPEED as SpeedMeter says (the meter spans the archives of
  // a session). The archive may not be larger
  // than EXPECTED_SIZE (kUnlistedArchiveCap when that is 0 or less). With an
  // EXPECTED_SIZE, a partial download of it goes on when the server sends
  // the rest of that very file (206, If-Range held); the whole file instead
  // starts it over.
  bool FetchArchive(const char* local_suffix, const char* remote_suffix, const char* folder,
                    const char* base, int expected_size);
  // The same into BYTES instead of a file: nothing touches the disk. BYTES
  // is empty after a failure; its capacity stays for the next archive.
  bool FetchArchiveToMemory(const char* local_suffix, const char* remote_suffix, const char* base,
                            int expected_size, std::string& bytes);

  enum class MemoryFetch { kFetched, kNotFound, kFailed };
  // BASE + REMOTE_SUFFIX into TEXT (a file that is not written to disk):
  // kNotFound when the server answers 404 or 410, kFailed on any other
  // failure or a body larger than CAP (the log says why).
  MemoryFetch FetchToMemory(const char* remote_suffix, const char* base, const SizeCap& cap,
                            std::string& text);

  // Requests the session may hold at once (1: one at a time), for this
  // session and the ones opened later.
  void SetParallel(int count);
  int Parallel() const { return m_parallel; }
  // Sends the request for the archive BASE + REMOTE_SUFFIX now, for the
  // FetchArchive (or FetchArchiveToMemory) of that address to take; false
  // when the session has no room (or no session is open).
  bool SendAhead(const char* remote_suffix, const char* base);
  // Closes every request sent ahead and not taken.
  void DropSentAhead();

  // Why the last FetchFile could not write its file ("Can't write PATH:
  // REASON"); empty when it could, or when it failed for another reason.
  const std::string& LocalFailure() const { return m_localFailure; }
  // What ended the last transfer that failed, since the last
  // ClearLastFailure (a success does not clear it): its address and the
  // cause ("http://host/version/version: HTTP 404 Not Found"), or for an
  // archive that could not be written "Can't write PATH: REASON".
  const std::string& LastFailure() const { return m_lastFailure; }
  void ClearLastFailure() { m_lastFailure.clear(); }

  // For tests: the clock of the speed label, in microseconds (default: the
  // steady clock).
  void SetClock(std::int64_t (*now_us)()) { m_clock = now_us; }

  // Options for sessions opened from now on (time-outs, a test CA). The
  // defaults read QUORVANEL_CA_FILE (and the test hook
  // QUORVANEL_TEST_HTTP_TIMEOUT_MS) from the environment.
  void SetOptions(const platform::http::Options& options) {
    m_options = options;
    m_budget.set_full_ms(FullBudgetMs(m_options));
  }

  std::unique_ptr<platform::http::Session> m_hInternet;  // null when closed
  UpdateRunWindow* m_hWnd = nullptr;                     // null: no messages
  char m_szText[260] = {};                         // progress or speed text
  std::int32_t m_nRetry = 0;                       // retries of all transfers

 private:
  // How a fetch's log shows what ended its body: a control file in lines of
  // their own, an archive in pieces of its entry's line.
  enum class LogStyle { kLines, kEntryLine };

  // Opens URL with the retry policy. LOG_ERRORS: FetchFile's log lines.
  // LAST_ERROR, when given, gets the category of the last failure. RANGE:
  // only the bytes from its offset on (0: all of them).
  std::unique_ptr<platform::http::Request> OpenWithRetry(const char* url, bool reload, bool log_errors,
                                                         platform::http::Error* last_error = nullptr,
                                                         const RangeRequest& range = {});
  // One attempt of OpenWithRetry with LEFT_MS of URL's budget: the request
  // sent ahead for it when that asks for the same, else a new one; null with
  // FAILURE filled when it fails.
  std::unique_ptr<platform::http::Request> OpenAttempt(const char* url, bool reload,
                                                       const RangeRequest& range, std::int64_t left_ms,
                                                       platform::http::Failure& failure);
  // After an attempt at URL failed with FAILURE: whether the retry rules
  // allow another one (the retry counted) or not, with the log lines.
  bool RetryAfter(const platform::http::Failure& failure, const std::string& url, bool log_errors);
  // Remembers that opening URL failed for CAUSE (in the archive's entry line
  // unless LOG_ERRORS); null, for the caller to return.
  std::nullptr_t OpenFailed(const std::string& url, const std::string& cause, bool log_errors);
  // The time-out budget of a new address.
  static std::int64_t FullBudgetMs(const platform::http::Options& options);
  // FetchArchive into SINK, from URL; LOCAL_SUFFIX names it on the progress
  // label.
  bool FetchArchiveInto(BodySink& sink, const char* local_suffix, const std::string& url, int expected_size);
  // The messages after a block of an archive: its progress (TOTAL bytes of
  // EXPECTED_SIZE) and, when due, the speed (NEW_BYTES more received).
  void ReportArchiveBlock(const std::string& label, int expected_size, std::int64_t total,
                          std::int64_t new_bytes);
  // After REQUEST's body from URL ended with RESULT: a complete body ends the
  // address's budget; a receive failure (a time-out charged to the budget)
  // or a body over CAP is logged in STYLE and kept as LastFailure, the
  // latter with OVER_CAP_CAUSE. A failed write is the caller's to name.
  void NoteBodyEnd(BodyResult result, const platform::http::Request& request, const std::string& url,
                   const SizeCap& cap, const std::string& over_cap_cause, LogStyle style);
  void SendText(unsigned message, std::intptr_t lParam);
  // The speed label's clock, in microseconds.
  std::int64_t NowUs() const;

  // Remembers and logs that PATH could not be written (errno ERROR).
  void NoteLocalFailure(const std::string& path, int error);
  // Logs (LOG_ERRORS: as FetchFile does) that URL has no time left.
  void LogNoTimeLeft(const std::string& url, bool log_errors) const;
  // Remembers that URL failed for CAUSE (LastFailure).
  void NoteFailure(const std::string& url, const std::string& cause) { m_lastFailure = url + ": " + cause; }

  platform::http::Options m_options = platform::http::Options::FromEnvironment();
  int m_parallel = 1;
  SentAheadRequests m_sentAhead;
  std::string m_localFailure;
  std::string m_lastFailure;
  SpeedMeter m_speed;
  std::int64_t (*m_clock)() = nullptr;  // null: the steady clock
  TimeoutBudget m_budget{FullBudgetMs(m_options)};
};
