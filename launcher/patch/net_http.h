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
// Does not implement: caching (every request goes to the server), pauses
// between attempts, resuming a download into memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "launcher/patch/partial_download.h"
#include "launcher/patch/size_caps.h"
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

// The rest of a body from FROM on, guarded by IF_RANGE; FROM 0: all of it.
struct RangeRequest {
  std::int64_t from = 0;
  std::string if_range = {};
};

class CNetHttp {
 public:
  static constexpr int kBlockSize = 10240;  // bytes per read and write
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
  void SetOptions(const platform::http::Options& options) { m_options = options; }

  std::unique_ptr<platform::http::Session> m_hInternet;  // null when closed
  UpdateRunWindow* m_hWnd = nullptr;                     // null: no messages
  char m_szText[260] = {};                         // progress or speed text
  std::int32_t m_nRetry = 0;                       // retries of all transfers

 private:
  // Opens URL with the retry policy. LOG_ERRORS: FetchFile's log lines.
  // LAST_ERROR, when given, gets the category of the last failure. RANGE:
  // only the bytes from its offset on (0: all of them).
  std::unique_ptr<platform::http::Request> OpenWithRetry(const char* url, bool reload, bool log_errors,
                                                         platform::http::Error* last_error = nullptr,
                                                         const RangeRequest& range = {});
  // For a download into a file: whether REQUEST's answer continues PARTIAL
  // (OFFSET its bytes) or begins it anew (OFFSET 0, the guard written);
  // false when it does neither, with PARTIAL removed.
  bool ContinuePartial(const platform::http::Request& request, PartialDownload& partial, int expected_size,
                       std::int64_t& offset);
  // The request sent ahead for URL, taken out of the list; null when none.
  std::unique_ptr<platform::http::Request> TakeSentAhead(const std::string& url);
  // The time-out budget of a new address.
  std::int64_t FullBudgetMs() const;
  // FetchArchive into the file FOLDER + LOCAL_SUFFIX, or into MEMORY when
  // that is not null.
  bool FetchArchiveInto(const char* local_suffix, const char* remote_suffix, const char* folder,
                        const char* base, int expected_size, std::string* memory);
  void SendText(unsigned message, std::intptr_t lParam);

  // The time-out budget of the address URL: milliseconds left (a new address
  // starts a new budget).
  std::int64_t TimeLeftMs(const std::string& url);
  // Charges a time-out of the attempt begun last: its time, up to its limit.
  void ChargeTimeout();
  // Remembers and logs that PATH could not be written (errno ERROR).
  void NoteLocalFailure(const std::string& path, int error);
  // Logs (LOG_ERRORS: as FetchFile does) that URL has no time left.
  void LogNoTimeLeft(const std::string& url, bool log_errors) const;
  // Remembers that URL failed for CAUSE (LastFailure).
  void NoteFailure(const std::string& url, const std::string& cause) { m_lastFailure = url + ": " + cause; }

  platform::http::Options m_options = platform::http::Options::FromEnvironment();
  int m_parallel = 1;
  struct SentAhead {
    std::string url;
    std::unique_ptr<platform::http::Request> request;
  };
  std::deque<SentAhead> m_sentAhead;  // in the order they were sent
  std::string m_localFailure;
  std::string m_lastFailure;
  SpeedMeter m_speed;
  std::int64_t (*m_clock)() = nullptr;  // null: the steady clock
  std::string m_budgetUrl;       // the address the budget counts for
  std::int64_t m_budgetSpentMs = 0;
  std::chrono::steady_clock::time_point m_attemptStart;
  std::int64_t m_attemptLimitMs = 0;
};
