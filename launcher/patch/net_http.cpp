// CNetHttp: the internet session, CheckUrl, FetchFile, FetchArchive and the
// retry policy of the patch client's transfers (see net_http.h for what it
// does not do).
#include "launcher/patch/net_http.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "launcher/app/update_log.h"
#include "launcher/patch/partial_download.h"
#include "launcher/patch/update_window.h"
#include "platform/files/files.h"

namespace {

using platform::http::Error;

// The progress label of an archive path: from its last "/" on, cut before
// the first "." after it, then ".zip": "/data/map01.low.zip" -> "/map01.zip".
std::string ArchiveLabel(const char* local_suffix) {
  std::string label = local_suffix;
  const std::size_t slash = label.rfind('/');
  if (slash != std::string::npos) label.erase(0, slash);
  // The search runs on what the erase left, so a dot in a folder name does not cut the label:
  // "/v1.2/map01.low.zip" becomes "/map01.zip".
  const std::size_t dot = label.find('.');
  if (dot != std::string::npos) label.erase(dot);
  return label + ".zip";
}

// Reads a short answer body to its end, so that the connection stays open for
// the next request (an unread body makes libcurl close it); a long body, one
// of unknown length or a failure only costs that connection.
void ReadShortBody(platform::http::Request& request) {
  constexpr std::int64_t kLongestRead = 64 * 1024;
  const std::int64_t length = request.content_length();
  if (length < 0 || length > kLongestRead) return;
  char block[4096];
  std::size_t read = 0;
  do {
    if (!request.read(block, sizeof block, &read)) return;
  } while (read > 0);
}

// The control-file form of the cause kept for LastFailure: a cap of 1000 named "test file" gives
// "the test file is larger than 1000 bytes".
std::string OverCapCause(const SizeCap& cap) {
  return std::string("the ") + cap.name + " is larger than " + std::to_string(cap.bytes) + " bytes";
}

// An archive may not be larger than its listed size, or than any list can
// give when it has none.
SizeCap ArchiveCap(int expected_size) {
  if (expected_size > 0) return {expected_size, "nZipSize"};
  return {kUnlistedArchiveCap, "unlisted archive"};
}

// Tests the size as ArchiveCap does, so the wording matches the cap it chose: a size of 1000 gives
// "larger than its listed size of 1000 bytes", while 0 or less gives the unlisted wording.
std::string ArchiveOverCapCause(int expected_size, const SizeCap& cap) {
  return (expected_size > 0 ? "larger than its listed size of " : "an unlisted archive larger than ") +
         std::to_string(cap.bytes) + " bytes";
}

// What the log says after an attempt that failed with ERROR, and whether the
// retry rules try again.
struct RetryRule {
  const char* log_line;
  bool retried;
};

// Only time-outs, extended errors and connection resets are tried again. An extended error, such
// as an HTTP 500 answer, shares the time-out's log line but is not charged to the time-out budget.
RetryRule RuleOf(Error error) {
  switch (error) {
    case Error::kTimeout:
    case Error::kExtendedError:
      return {"ERROR: ERROR_INTERNET_TIMEOUT", true};
    case Error::kConnectionReset:
      return {"ERROR: ERROR_INTERNET_CONNECTION_RESET", true};
    case Error::kInvalidUrl:
      return {"ERROR: ERROR_INTERNET_INVALID_URL", false};
    case Error::kItemNotFound:
      return {"ERROR: ERROR_INTERNET_ITEM_NOT_FOUND", false};
    default:
      return {"ERROR: NOT DEFINED ERROR.", false};
  }
}

// The steady clock never goes back when the system time is changed, so the intervals SpeedMeter
// builds from it stay true.
std::int64_t MicrosecondsNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int TransferSpeed(std::int64_t bytes, std::int64_t elapsed_us) {
  if (elapsed_us <= 0) elapsed_us = 1;
  const double speed = static_cast<double>(bytes) / (static_cast<double>(elapsed_us) / 1e6) * (1.0 / 1024);
  // Tested before the cast, because converting a double beyond the range of int is undefined. 2^40
  // bytes in 1 microsecond gets here and yields the largest int.
  if (speed >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  return speed <= 0 ? 0 : static_cast<int>(speed);
}

// Both minimums must be met at once. On a link that brings one 10240-byte block a second, the
// second is reached at the first block but 100000 bytes only at the tenth: 102400 bytes in 10
// seconds, reported as 10.
bool SpeedMeter::Add(std::int64_t bytes, std::int64_t now_us, int& speed) {
  bytes_ += bytes;
  // A reading earlier than the last one adds nothing, so the measured time never shrinks.
  elapsed_us_ += std::max<std::int64_t>(now_us - last_us_, 0);
  last_us_ = now_us;
  if (bytes_ < kMinBytes || elapsed_us_ < kMinMicroseconds) return false;
  speed = TransferSpeed(bytes_, elapsed_us_);
  // Both sums start over together, while last_us_ keeps this reading, so the next interval follows
  // on without a gap.
  bytes_ = 0;
  elapsed_us_ = 0;
  return true;
}

CNetHttp::~CNetHttp() { CloseInternet(); }

// A new session starts with a full time-out budget and an empty speed meter, but m_nRetry is left
// alone: retries used in the last session still count in this one.
bool CNetHttp::OpenInternet() {
  CloseInternet();
  m_budget.Reset();
  m_speed.Reset();
  m_hInternet = platform::http::Session::open(kAgent, m_options);
  if (m_hInternet && m_parallel > 1) m_hInternet->set_open_limit(m_parallel);
  return m_hInternet != nullptr;
}

void CNetHttp::CloseInternet() {
  // The requests sent ahead belong to the session, so they are closed while it still exists.
  m_sentAhead.Clear();
  m_hInternet.reset();
}

void CNetHttp::SetParallel(int count) {
  m_parallel = std::max(count, 1);
  // An open session gets the new limit at once, also when it goes back to 1; OpenInternet sets a
  // limit only above 1.
  if (m_hInternet) m_hInternet->set_open_limit(m_parallel);
}

std::int64_t CNetHttp::FullBudgetMs(const platform::http::Options& options) {
  // The operand is widened before the product, so doubling a large wait cannot overflow an int. A
  // longest wait of 150 ms gives a budget of 300 ms.
  return 2 * static_cast<std::int64_t>(options.longest_wait_ms());
}

bool CNetHttp::SendAhead(const char* remote_suffix, const char* base) {
  if (!m_hInternet || remote_suffix == nullptr || base == nullptr) return false;
  // Sent with the full budget as its time limit. SentAheadRequests::Take hands a request over only
  // when the fetch asks for the same, so an address that has already lost time to time-outs, or an
  // archive that resumes partway, sends a new request instead.
  return m_sentAhead.Send(*m_hInternet, std::string(base) + remote_suffix, m_budget.full_ms());
}

void CNetHttp::DropSentAhead() { m_sentAhead.Clear(); }

// Goes straight to the session instead of through OpenWithRetry, so neither m_nRetry nor the
// time-out budget changes. A failed request does replace LastFailure, with the short cause, while
// the caller gets the detailed one.
bool CNetHttp::CheckUrl(const char* address, long* status, std::string* cause) {
  if (!m_hInternet || address == nullptr) {
    if (cause != nullptr) *cause = "no internet session";
    return false;
  }
  platform::http::Failure failure;
  auto request = m_hInternet->open_url(address, {.reload = true, .any_status = true}, &failure);
  if (request == nullptr) {
    NoteFailure(address, failure.cause);
    if (cause != nullptr) *cause = failure.detail;
    return false;
  }
  if (status != nullptr) *status = request->status();
  ReadShortBody(*request);
  return true;
}

// Sets only LocalFailure; LastFailure keeps what it had. ERROR must be an errno value, since
// strerror words it.
void CNetHttp::NoteLocalFailure(const std::string& path, int error) {
  m_localFailure = "Can't write " + path + ": " + std::strerror(error);
  WriteLogFlush("ERROR: LOCAL FILE - %s: %s\n", path.c_str(), std::strerror(error));
}

void CNetHttp::LogNoTimeLeft(const std::string& url, bool log_errors) const {
  if (log_errors) {
    WriteLogFlush("ERROR: TIME-OUT BUDGET - %lld ms of time-outs spent, URL=%s\n",
                  static_cast<long long>(m_budget.spent_ms()), url.c_str());
  } else {
    // Raw text without a line end, because the archive's entry line is still being written.
    WriteLogRawFlush("TIME-OUT BUDGET(%lld ms) ", static_cast<long long>(m_budget.spent_ms()));
  }
}

std::unique_ptr<platform::http::Request> CNetHttp::OpenWithRetry(const char* url, bool reload,
                                                                 bool log_errors, Error* last_error,
                                                                 const RangeRequest& range) {
  for (;;) {
    // Asking for the time left also starts a new budget when URL differs from the last address, so
    // this must come before BeginAttempt.
    const std::int64_t left = m_budget.LeftMs(url);
    if (left <= 0) {
      LogNoTimeLeft(url, log_errors);
      return OpenFailed(url, "timed out", log_errors);
    }
    m_budget.BeginAttempt(left);
    platform::http::Failure failure;
    std::unique_ptr<platform::http::Request> request = OpenAttempt(url, reload, range, left, failure);
    if (log_errors) WriteLogFlush("hHttp=%08x, URL=%s\n", request ? request->id() : 0u, url);
    // Written after every attempt, so the last one counts. When the budget is spent before the
    // first attempt, the caller's value stays as it was.
    if (last_error != nullptr) *last_error = failure.error;
    if (request) return request;
    // Charged before RetryAfter, which asks for the time left. With a budget of 300 ms and waits
    // of 150 ms, the first time-out leaves 150 ms and is retried; the second leaves nothing and
    // ends the loop.
    if (failure.error == Error::kTimeout) m_budget.ChargeTimeout();
    if (!RetryAfter(failure, url, log_errors)) return OpenFailed(url, failure.cause, log_errors);
  }
}

std::unique_ptr<platform::http::Request> CNetHttp::OpenAttempt(const char* url, bool reload,
                                                               const RangeRequest& range,
                                                               std::int64_t left_ms,
                                                               platform::http::Failure& failure) {
  // A request sent ahead for this address is its first attempt, when it
  // asks for what this attempt would, with the same bounds.
  if (auto request =
          m_sentAhead.Take(url, {.reload = reload, .range_from = range.from, .time_left_ms = left_ms})) {
    // Only now is the answer waited for. On failure the request is closed on return, and since
    // Take has already removed it, a retry sends a new one.
    if (!request->wait_for_answer(&failure)) return nullptr;
    return request;
  }
  if (!m_hInternet) {
    // RuleOf does not retry this category, so a closed session fails at the first attempt.
    failure.error = Error::kOther;
    failure.cause = "no internet session";
    return nullptr;
  }
  // The session takes an int, so a larger budget is clamped instead of wrapping. The limit keeps a
  // single attempt within what the address has left.
  const int limit = static_cast<int>(std::min<std::int64_t>(left_ms, std::numeric_limits<int>::max()));
  return m_hInternet->open_url(
      url, {.reload = reload, .time_limit_ms = limit, .range_from = range.from, .if_range = range.if_range},
      &failure);
}

bool CNetHttp::RetryAfter(const platform::http::Failure& failure, const std::string& url, bool log_errors) {
  // Checked before the kind of error, so at the maximum even a 404 ends with this line and sets
  // the count back to 0. From 0, five resets raise the count to 5 and the sixth gives up: six
  // requests in all. From 3 it takes three.
  if (m_nRetry >= MAX_RETRY_COUNT) {
    m_nRetry = 0;
    if (log_errors) WriteLogFlush("ERROR: MAX_RETRY_COUNT\n");
    return false;
  }
  if (failure.error == Error::kTimeout && m_budget.LeftMs(url) <= 0) {
    // No retry is left time for; the count stays as it is.
    LogNoTimeLeft(url, log_errors);
    return false;
  }
  const RetryRule rule = RuleOf(failure.error);
  if (log_errors) WriteLogFlush("%s\n", rule.log_line);
  if (rule.retried) ++m_nRetry;
  return rule.retried;
}

// Returns a null pointer constant so that OpenWithRetry can note the failure and return its empty
// request in one statement.
std::nullptr_t CNetHttp::OpenFailed(const std::string& url, const std::string& cause, bool log_errors) {
  NoteFailure(url, cause);
  if (!log_errors) WriteLogRawFlush("OPEN(%s) ", cause.c_str());
  return nullptr;
}

bool CNetHttp::FetchFile(const char* local_suffix, const char* remote_suffix, const char* folder,
                         const char* base, const SizeCap& cap) {
  if (local_suffix == nullptr || remote_suffix == nullptr || folder == nullptr || base == nullptr) {
    return false;
  }
  const std::string url = std::string(base) + remote_suffix;
  // Resolving matches names that already exist whatever their case: "/Data/ui.ini" is written into
  // an existing "data" folder instead of a second one.
  const std::string path = platform::files::resolve(std::string(folder) + local_suffix);
  // Cleared before the request, so that a network failure does not leave the write error of an
  // earlier file standing.
  m_localFailure.clear();

  // The request comes before the output file, so an address that cannot be opened leaves an
  // existing local file untouched.
  auto request = OpenWithRetry(url.c_str(), /*reload=*/false, /*log_errors=*/true);
  if (!request) return false;

  OutputFile file(path);
  if (!file.IsOpen()) {
    request.reset();
    NoteLocalFailure(path, file.error());
    WriteLogFlush("ERROR: LOCAL FILE - INVALID_HANDLE_VALUE\n");
    return false;
  }
  const BodyResult result = ReceiveBody(*request, file, cap.bytes, [](std::int64_t) {});
  // Kept before Discard, for the message below.
  const int error = file.error();
  // Deleted before the log line, so that a full disk has room for it.
  if (result != BodyResult::kComplete) file.Discard();
  NoteBodyEnd(result, *request, url, cap, OverCapCause(cap), LogStyle::kLines);
  if (result == BodyResult::kWriteFailed) NoteLocalFailure(path, error);
  return result == BodyResult::kComplete;
}

bool CNetHttp::FetchArchive(const char* local_suffix, const char* remote_suffix,
                            const char* folder, const char* base, int expected_size) {
  if (local_suffix == nullptr || remote_suffix == nullptr || folder == nullptr || base == nullptr) {
    return false;
  }
  const std::string url = std::string(base) + remote_suffix;
  // Resolved before the old file goes, so that the new one takes its name.
  PartialFileSink sink(platform::files::resolve(std::string(folder) + local_suffix), expected_size, url);
  return FetchArchiveInto(sink, local_suffix, url, expected_size);
}

bool CNetHttp::FetchArchiveToMemory(const char* local_suffix, const char* remote_suffix, const char* base,
                                    int expected_size, std::string& bytes) {
  // Emptied before the arguments are checked, so that a refused call does not leave the last
  // archive's bytes with the caller.
  bytes.clear();
  if (local_suffix == nullptr || remote_suffix == nullptr || base == nullptr) return false;
  MemorySink sink(bytes, ArchiveCap(expected_size).bytes);
  return FetchArchiveInto(sink, local_suffix, std::string(base) + remote_suffix, expected_size);
}

bool CNetHttp::FetchArchiveInto(BodySink& sink, const char* local_suffix, const std::string& url,
                                int expected_size) {
  auto request = OpenWithRetry(url.c_str(), /*reload=*/true, /*log_errors=*/false, nullptr, sink.range());
  if (!request) return false;
  // The sink sees the answer before any offset is read, since a server may send the whole file
  // although only the rest was asked for, and the download then starts over.
  if (!sink.Begin(*request)) {
    m_lastFailure = sink.failure();
    return false;
  }
  // Only the bytes of this body count for the speed, not those a partial
  // download already had.
  const std::string label = ArchiveLabel(local_suffix);
  m_speed.Begin(NowUs());
  std::int64_t measured = 0;  // body bytes given to the meter
  const auto on_block = [&](std::int64_t body_total) {
    // Progress counts what the partial download already had, the meter only this body. ReceiveBody
    // passes a running total, so the difference to the last one is what is new.
    ReportArchiveBlock(label, expected_size, sink.offset() + body_total, body_total - measured);
    measured = body_total;
  };
  const SizeCap cap = ArchiveCap(expected_size);
  // The cap is for the whole archive, so the body may fill only what is missing: with 200000 of
  // 250000 bytes on disk, 50000. The result that counts is the one Finish returns.
  const BodyResult result = sink.Finish(ReceiveBody(*request, sink, cap.bytes - sink.offset(), on_block));
  // NoteBodyEnd is silent on a failed write, so its cause is kept here.
  if (result == BodyResult::kWriteFailed) m_lastFailure = sink.failure();
  // The entry's log line goes on: what ended the transfer.
  NoteBodyEnd(result, *request, url, cap, ArchiveOverCapCause(expected_size, cap), LogStyle::kEntryLine);
  return result == BodyResult::kComplete;
}

void CNetHttp::ReportArchiveBlock(const std::string& label, int expected_size, std::int64_t total,
                                  std::int64_t new_bytes) {
  if (expected_size != 0) {
    // Sizes and percent are cut, not rounded: 20480 of 25000 bytes shows "20Kb/24kb" and 81
    // percent. The test above for a size other than 0 also keeps the division below from dividing
    // by zero.
    std::snprintf(m_szText, sizeof m_szText, "'%s' %dKb/%dkb", label.c_str(), static_cast<int>(total / 1024),
                  expected_size / 1024);
    const double percent = static_cast<double>(total) / expected_size * 100.0;
    SendText(win32::WM_UPDATE_FILE_PROGRESS, static_cast<LPARAM>(percent));
  }
  int speed = 0;
  if (m_speed.Add(new_bytes, NowUs(), speed)) {
    // Reuses the buffer of the progress text, which must therefore have been sent by now.
    std::snprintf(m_szText, sizeof m_szText, "%d kb/s", speed);
    SendText(win32::WM_UPDATE_SPEED, 0);
  }
}

void CNetHttp::NoteBodyEnd(BodyResult result, const platform::http::Request& request, const std::string& url,
                           const SizeCap& cap, const std::string& over_cap_cause, LogStyle style) {
  const bool entry_line = style == LogStyle::kEntryLine;
  switch (result) {
    case BodyResult::kComplete:
      // Only a complete body gives the address its full budget back; an answer that merely opened
      // does not.
      m_budget.Reset();
      return;
    case BodyResult::kWriteFailed:
      return;
    case BodyResult::kReceiveFailed: {
      const platform::http::Failure& failure = request.failure();
      // The charge runs from BeginAttempt, so it covers opening and receiving together. A body
      // that fails is not retried here and leaves m_nRetry alone; a caller's next fetch of the
      // address gets only the time left.
      if (failure.error == Error::kTimeout) m_budget.ChargeTimeout();
      if (entry_line) {
        // The log gets the detailed text, LastFailure below the short cause.
        WriteLogRawFlush("RECEIVE(%s) ", failure.detail.c_str());
      } else {
        WriteLogFlush("ERROR: RECEIVE - %s, URL=%s\n", failure.detail.c_str(), url.c_str());
      }
      NoteFailure(url, failure.cause);
      return;
    }
    case BodyResult::kOverCap:
      if (entry_line) {
        WriteLogRawFlush("SIZE CAP(%s %lld) ", cap.name, static_cast<long long>(cap.bytes));
      } else {
        WriteLogFlush("ERROR: SIZE CAP - the %s is larger than %lld bytes, URL=%s\n", cap.name,
                      static_cast<long long>(cap.bytes), url.c_str());
      }
      NoteFailure(url, over_cap_cause);
      return;
  }
}

CNetHttp::MemoryFetch CNetHttp::FetchToMemory(const char* remote_suffix, const char* base, const SizeCap& cap,
                                              std::string& text) {
  // Neither pointer may be null: they are used without a test, unlike in the other fetches.
  const std::string url = std::string(base) + remote_suffix;
  Error error = Error::kNone;
  auto request = OpenWithRetry(url.c_str(), /*reload=*/false, /*log_errors=*/true, &error);
  // Only the last attempt's category decides. If the budget was already spent, no attempt was
  // made, the error is still kNone and the result is kFailed.
  if (!request) return error == Error::kItemNotFound ? MemoryFetch::kNotFound : MemoryFetch::kFailed;
  MemorySink sink(text, cap.bytes);
  sink.Begin(*request);
  // No progress to show: larger blocks than an archive's.
  const BodyResult result =
      sink.Finish(ReceiveBody<64 * 1024>(*request, sink, cap.bytes, [](std::int64_t) {}));
  NoteBodyEnd(result, *request, url, cap, OverCapCause(cap), LogStyle::kLines);
  return result == BodyResult::kComplete ? MemoryFetch::kFetched : MemoryFetch::kFailed;
}

void CNetHttp::SendText(unsigned message, LPARAM lParam) {
  if (m_hWnd == nullptr) return;
  // The message carries a pointer to m_szText, not a copy, and the next text overwrites that
  // buffer.
  m_hWnd->Send(message, reinterpret_cast<WPARAM>(m_szText), lParam);
}

std::int64_t CNetHttp::NowUs() const { return m_clock != nullptr ? m_clock() : MicrosecondsNow(); }
