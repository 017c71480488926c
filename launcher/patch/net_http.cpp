// CNetHttp: the internet session, CheckUrl, FetchFile, FetchArchive and the
// retry policy of the patch client's transfers (see net_http.h for what it
// does not do).
#include "launcher/patch/net_http.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

// A file written in whole blocks; every failure of the disk is seen, with
// its errno. PATH is already resolved against what exists.
class OutputFile {
 public:
  // APPEND: the bytes go after those the file holds.
  explicit OutputFile(const std::string& path, bool append = false)
      : path_(path), file_(std::fopen(path.c_str(), append ? "ab" : "wb")) {
    if (file_ == nullptr) {
      error_ = errno;
      return;
    }
    struct stat info {};
    regular_ = ::fstat(::fileno(file_), &info) == 0 && S_ISREG(info.st_mode);
    // Blocks of 10240 bytes go to the disk in larger writes; a failure still
    // shows at the latest when the file is closed.
    std::setvbuf(file_, nullptr, _IOFBF, 256 * 1024);
  }
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  // The errno of the failure that made the file unusable.
  int error() const { return error_; }
  // Bytes written: fewer than SIZE on a failure.
  std::size_t Write(const char* data, std::size_t size) {
    if (size == 0) return 0;
    errno = 0;
    const std::size_t written = std::fwrite(data, 1, size, file_);
    if (written != size) error_ = errno != 0 ? errno : EIO;
    return written;
  }
  // False when the last buffered bytes could not be written.
  bool Close() {
    if (file_ == nullptr) return true;
    errno = 0;
    const bool ok = std::fclose(file_) == 0;
    if (!ok) error_ = errno != 0 ? errno : EIO;
    file_ = nullptr;
    return ok;
  }
  // Closes the file and deletes what was written of it; a path that is no
  // plain file (a device such as /dev/full) is only closed.
  void Discard() {
    Close();
    if (regular_) platform::files::delete_file(path_);
  }

 private:
  std::string path_;
  std::FILE* file_;
  bool regular_ = false;
  int error_ = 0;
};

// A body kept in memory, written like an OutputFile. The bytes keep their
// capacity from one body to the next.
class MemoryOutput {
 public:
  explicit MemoryOutput(std::string& text) : text_(text) { text_.clear(); }
  std::size_t Write(const char* data, std::size_t size) {
    text_.append(data, size);
    return size;
  }
  bool Close() { return true; }

 private:
  std::string& text_;
};

enum class BodyResult { kComplete, kReceiveFailed, kWriteFailed, kOverCap };

// Copies the body of REQUEST into FILE (an OutputFile or a MemoryOutput)
// block by block; after every block, the empty last one included, ON_BLOCK
// gets the bytes received so far. A body of more than CAP bytes ends the copy
// before the block that passes the cap is written, or before any block when
// its announced length is longer.
template <std::size_t kBlock = CNetHttp::kBlockSize, typename Output, typename OnBlock>
BodyResult ReceiveBody(platform::http::Request& request, Output& file, std::int64_t cap, OnBlock on_block) {
  if (request.content_length() > cap) return BodyResult::kOverCap;
  char block[kBlock];
  std::int64_t total = 0;
  for (;;) {
    std::size_t ready = 0;
    if (!request.bytes_available(&ready, kBlock)) return BodyResult::kReceiveFailed;
    std::size_t got = 0;
    if (!request.read(block, std::min(ready, kBlock), &got)) return BodyResult::kReceiveFailed;
    if (total + static_cast<std::int64_t>(got) > cap) return BodyResult::kOverCap;
    if (file.Write(block, got) != got) return BodyResult::kWriteFailed;
    total += static_cast<std::int64_t>(got);
    on_block(total);
    if (got == 0) break;
  }
  return file.Close() ? BodyResult::kComplete : BodyResult::kWriteFailed;
}

std::string OverCapCause(const SizeCap& cap) {
  return std::string("the ") + cap.name + " is larger than " + std::to_string(cap.bytes) + " bytes";
}

std::int64_t MicrosecondsNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int TransferSpeed(std::int64_t bytes, std::int64_t elapsed_us) {
  if (elapsed_us <= 0) elapsed_us = 1;
  const double speed = static_cast<double>(bytes) / (static_cast<double>(elapsed_us) / 1e6) * (1.0 / 1024);
  if (speed >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  return speed <= 0 ? 0 : static_cast<int>(speed);
}

bool SpeedMeter::Add(std::int64_t bytes, std::int64_t now_us, int& speed) {
  bytes_ += bytes;
  elapsed_us_ += std::max<std::int64_t>(now_us - last_us_, 0);
  last_us_ = now_us;
  if (bytes_ < kMinBytes || elapsed_us_ < kMinMicroseconds) return false;
  speed = TransferSpeed(bytes_, elapsed_us_);
  bytes_ = 0;
  elapsed_us_ = 0;
  return true;
}

CNetHttp::~CNetHttp() { CloseInternet(); }

bool CNetHttp::OpenInternet() {
  CloseInternet();
  m_budgetUrl.clear();
  m_speed.Reset();
  m_hInternet = platform::http::Session::open(kAgent, m_options);
  if (m_hInternet && m_parallel > 1) m_hInternet->set_open_limit(m_parallel);
  return m_hInternet != nullptr;
}

void CNetHttp::CloseInternet() {
  DropSentAhead();
  m_hInternet.reset();
}

void CNetHttp::SetParallel(int count) {
  m_parallel = std::max(count, 1);
  if (m_hInternet) m_hInternet->set_open_limit(m_parallel);
}

std::int64_t CNetHttp::FullBudgetMs() const {
  return 2 * static_cast<std::int64_t>(m_options.longest_wait_ms());
}

bool CNetHttp::SendAhead(const char* remote_suffix, const char* base) {
  if (!m_hInternet || remote_suffix == nullptr || base == nullptr) return false;
  std::string url = std::string(base) + remote_suffix;
  const int limit = static_cast<int>(std::min<std::int64_t>(FullBudgetMs(), std::numeric_limits<int>::max()));
  platform::http::Failure failure;
  auto request = m_hInternet->start_url(url, {.reload = true, .time_limit_ms = limit}, &failure);
  if (!request) return false;
  m_sentAhead.push_back({std::move(url), std::move(request)});
  return true;
}

void CNetHttp::DropSentAhead() { m_sentAhead.clear(); }

std::unique_ptr<platform::http::Request> CNetHttp::TakeSentAhead(const std::string& url) {
  for (auto it = m_sentAhead.begin(); it != m_sentAhead.end(); ++it) {
    if (it->url != url) continue;
    std::unique_ptr<platform::http::Request> request = std::move(it->request);
    m_sentAhead.erase(it);
    return request;
  }
  return nullptr;
}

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

std::int64_t CNetHttp::TimeLeftMs(const std::string& url) {
  if (url != m_budgetUrl) {
    m_budgetUrl = url;
    m_budgetSpentMs = 0;
  }
  return FullBudgetMs() - m_budgetSpentMs;
}

void CNetHttp::ChargeTimeout() {
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          m_attemptStart);
  m_budgetSpentMs += std::min<std::int64_t>(took.count(), m_attemptLimitMs);
}

void CNetHttp::NoteLocalFailure(const std::string& path, int error) {
  m_localFailure = "Can't write " + path + ": " + std::strerror(error);
  WriteLogFlush("ERROR: LOCAL FILE - %s: %s\n", path.c_str(), std::strerror(error));
}

void CNetHttp::LogNoTimeLeft(const std::string& url, bool log_errors) const {
  if (log_errors) {
    WriteLogFlush("ERROR: TIME-OUT BUDGET - %lld ms of time-outs spent, URL=%s\n",
                  static_cast<long long>(m_budgetSpentMs), url.c_str());
  } else {
    WriteLogRawFlush("TIME-OUT BUDGET(%lld ms) ", static_cast<long long>(m_budgetSpentMs));
  }
}

std::unique_ptr<platform::http::Request> CNetHttp::OpenWithRetry(const char* url, bool reload,
                                                                 bool log_errors, Error* last_error,
                                                                 const RangeRequest& range) {
  Error ignored = Error::kNone;
  Error& error = last_error != nullptr ? *last_error : ignored;
  // The cause of a failed open, for LastFailure and an archive's log line.
  const auto failed = [&](const std::string& cause) {
    NoteFailure(url, cause);
    if (!log_errors) WriteLogRawFlush("OPEN(%s) ", cause.c_str());
    return nullptr;
  };
  for (;;) {
    const std::int64_t left = TimeLeftMs(url);
    if (left <= 0) {
      LogNoTimeLeft(url, log_errors);
      return failed("timed out");
    }
    m_attemptStart = std::chrono::steady_clock::now();
    m_attemptLimitMs = left;
    platform::http::Failure failure;
    // A request sent ahead for this address is its first attempt, when it
    // asks for what this attempt would, with the same bounds.
    std::unique_ptr<platform::http::Request> request = TakeSentAhead(url);
    if (request && (!reload || range.from > 0 || left != FullBudgetMs())) request.reset();
    if (request) {
      if (!request->wait_for_answer(&failure)) request.reset();
    } else if (m_hInternet) {
      const int limit = static_cast<int>(std::min<std::int64_t>(left, std::numeric_limits<int>::max()));
      request = m_hInternet->open_url(
          url, {.reload = reload, .time_limit_ms = limit, .range_from = range.from, .if_range = range.if_range},
          &failure);
    } else {
      failure.error = Error::kOther;
      failure.cause = "no internet session";
    }
    if (log_errors) {
      WriteLogFlush("hHttp=%08x, URL=%s\n", request ? request->id() : 0u, url);
    }
    error = failure.error;
    if (request) return request;
    if (failure.error == Error::kTimeout) ChargeTimeout();

    if (m_nRetry >= MAX_RETRY_COUNT) {
      m_nRetry = 0;
      if (log_errors) WriteLogFlush("ERROR: MAX_RETRY_COUNT\n");
      return failed(failure.cause);
    }
    switch (failure.error) {
      case Error::kTimeout:
      case Error::kExtendedError:
        if (failure.error == Error::kTimeout && TimeLeftMs(url) <= 0) {
          // No retry is left time for; the count stays as it is.
          LogNoTimeLeft(url, log_errors);
          return failed(failure.cause);
        }
        ++m_nRetry;
        if (log_errors) WriteLogFlush("ERROR: ERROR_INTERNET_TIMEOUT\n");
        continue;
      case Error::kConnectionReset:
        ++m_nRetry;
        if (log_errors) WriteLogFlush("ERROR: ERROR_INTERNET_CONNECTION_RESET\n");
        continue;
      case Error::kInvalidUrl:
        if (log_errors) WriteLogFlush("ERROR: ERROR_INTERNET_INVALID_URL\n");
        return failed(failure.cause);
      case Error::kItemNotFound:
        if (log_errors) WriteLogFlush("ERROR: ERROR_INTERNET_ITEM_NOT_FOUND\n");
        return failed(failure.cause);
      default:
        if (log_errors) WriteLogFlush("ERROR: NOT DEFINED ERROR.\n");
        return failed(failure.cause);
    }
  }
}

bool CNetHttp::FetchFile(const char* local_suffix, const char* remote_suffix, const char* folder,
                         const char* base, const SizeCap& cap) {
  if (local_suffix == nullptr || remote_suffix == nullptr || folder == nullptr || base == nullptr) {
    return false;
  }
  const std::string url = std::string(base) + remote_suffix;
  const std::string path = platform::files::resolve(std::string(folder) + local_suffix);
  m_localFailure.clear();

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
  if (result == BodyResult::kComplete) {
    m_budgetUrl.clear();
    return true;
  }
  if (result == BodyResult::kWriteFailed) {
    // Deleted first, so that a full disk has room for the log line.
    const int error = file.error();
    request.reset();
    file.Discard();
    NoteLocalFailure(path, error);
    return false;
  }
  if (result == BodyResult::kReceiveFailed) {
    if (request->failure().error == Error::kTimeout) ChargeTimeout();
    WriteLogFlush("ERROR: RECEIVE - %s, URL=%s\n", request->failure().detail.c_str(), url.c_str());
    NoteFailure(url, request->failure().cause);
  }
  request.reset();
  file.Discard();
  if (result == BodyResult::kOverCap) {
    WriteLogFlush("ERROR: SIZE CAP - the %s is larger than %lld bytes, URL=%s\n", cap.name,
                  static_cast<long long>(cap.bytes), url.c_str());
    NoteFailure(url, OverCapCause(cap));
  }
  return false;
}

bool CNetHttp::FetchArchive(const char* local_suffix, const char* remote_suffix,
                            const char* folder, const char* base, int expected_size) {
  if (folder == nullptr) return false;
  return FetchArchiveInto(local_suffix, remote_suffix, folder, base, expected_size, nullptr);
}

bool CNetHttp::FetchArchiveToMemory(const char* local_suffix, const char* remote_suffix, const char* base,
                                    int expected_size, std::string& bytes) {
  bytes.clear();
  return FetchArchiveInto(local_suffix, remote_suffix, nullptr, base, expected_size, &bytes);
}

bool CNetHttp::FetchArchiveInto(const char* local_suffix, const char* remote_suffix, const char* folder,
                                const char* base, int expected_size, std::string* memory) {
  if (local_suffix == nullptr || remote_suffix == nullptr || base == nullptr) return false;
  const std::string label = ArchiveLabel(local_suffix);
  const std::string url = std::string(base) + remote_suffix;
  // Resolved before the old file goes, so that the new one takes its name.
  const std::string path =
      memory == nullptr ? platform::files::resolve(std::string(folder) + local_suffix) : "";
  const std::int64_t cap = expected_size > 0 ? expected_size : kUnlistedArchiveCap;

  // Into a file, a download an earlier attempt began goes on where it stopped.
  PartialDownload partial;
  if (memory == nullptr) partial = FindPartialDownload(path, expected_size);
  auto request = OpenWithRetry(url.c_str(), /*reload=*/true, /*log_errors=*/false, nullptr,
                               {partial.bytes, partial.validator});
  if (!request) return false;
  std::int64_t offset = 0;  // bytes the file has before this body
  if (memory == nullptr && !ContinuePartial(*request, partial, expected_size, offset)) {
    NoteFailure(url, "the answer does not continue the partial download");
    return false;
  }

  // Only the bytes of this body count for the speed, not those a partial
  // download already had.
  const auto now = [this] { return m_clock != nullptr ? m_clock() : MicrosecondsNow(); };
  m_speed.Begin(now());
  std::int64_t measured = 0;  // body bytes given to the meter
  const auto on_block = [&](std::int64_t body_total) {
    const std::int64_t total = offset + body_total;
    if (expected_size != 0) {
      std::snprintf(m_szText, sizeof m_szText, "'%s' %dKb/%dkb", label.c_str(),
                    static_cast<int>(total / 1024), expected_size / 1024);
      const double percent = static_cast<double>(total) / expected_size * 100.0;
      SendText(win32::WM_UPDATE_FILE_PROGRESS, static_cast<LPARAM>(percent));
    }
    int speed = 0;
    if (m_speed.Add(body_total - measured, now(), speed)) {
      std::snprintf(m_szText, sizeof m_szText, "%d kb/s", speed);
      SendText(win32::WM_UPDATE_SPEED, 0);
    }
    measured = body_total;
  };
  BodyResult result = BodyResult::kComplete;
  if (memory != nullptr) {
    const std::int64_t announced = request->content_length();
    if (announced > 0 && announced <= cap) memory->reserve(static_cast<std::size_t>(announced));
    MemoryOutput output(*memory);
    result = ReceiveBody(*request, output, cap, on_block);
  } else {
    OutputFile file(partial.part_path, /*append=*/offset > 0);
    if (!file.IsOpen()) {
      m_lastFailure = "Can't write " + partial.part_path + ": " + std::strerror(file.error());
      return false;
    }
    result = ReceiveBody(*request, file, cap - offset, on_block);
    if (result == BodyResult::kWriteFailed) {
      m_lastFailure = "Can't write " + partial.part_path + ": " + std::strerror(file.error());
    }
    if (result == BodyResult::kComplete) {
      platform::files::delete_file(path);
      if (std::rename(partial.part_path.c_str(), path.c_str()) != 0) {
        const int error = errno;
        WriteLogRawFlush("RENAME(%s) ", std::strerror(error));
        m_lastFailure = "Can't write " + path + ": " + std::strerror(error);
        result = BodyResult::kWriteFailed;
      }
      platform::files::delete_file(partial.guard_path);
    }
    // What a broken connection or a time-out cut short is kept for the next
    // attempt; anything else starts over.
    if (result == BodyResult::kWriteFailed || result == BodyResult::kOverCap) DiscardPartialDownload(partial);
  }
  // The entry's log line goes on: what ended the transfer.
  if (result == BodyResult::kOverCap) {
    WriteLogRawFlush("SIZE CAP(%s %lld) ", expected_size > 0 ? "nZipSize" : "unlisted archive",
                     static_cast<long long>(cap));
    NoteFailure(url,
                (expected_size > 0 ? "larger than its listed size of " : "an unlisted archive larger than ") +
                    std::to_string(cap) + " bytes");
  } else if (result == BodyResult::kReceiveFailed) {
    if (request->failure().error == Error::kTimeout) ChargeTimeout();
    WriteLogRawFlush("RECEIVE(%s) ", request->failure().detail.c_str());
    NoteFailure(url, request->failure().cause);
  } else if (result == BodyResult::kComplete) {
    m_budgetUrl.clear();
  }
  if (result != BodyResult::kComplete && memory != nullptr) memory->clear();
  return result == BodyResult::kComplete;
}

bool CNetHttp::ContinuePartial(const platform::http::Request& request, PartialDownload& partial,
                               int expected_size, std::int64_t& offset) {
  const std::string content_range = request.header("Content-Range");
  switch (DecideResume(partial.bytes, request.status(), content_range, expected_size)) {
    case ResumeDecision::kContinue:
      offset = partial.bytes;
      WriteLogRawFlush("RESUME(%lld) ", static_cast<long long>(offset));
      return true;
    case ResumeDecision::kStartOver: {
      // The whole file: a new download, guarded by this answer's validator
      // when it has one (without one it cannot be continued).
      offset = 0;
      DiscardPartialDownload(partial);
      const std::string validator = ValidatorOf(request);
      if (!validator.empty()) WriteGuard(partial, validator);
      return true;
    }
    case ResumeDecision::kRefuse:
      break;
  }
  // A part that does not continue what the file holds, or a part of an
  // answer to a request for the whole: the next attempt starts over.
  WriteLogRawFlush("RANGE(%ld %s) ", request.status(), content_range.c_str());
  DiscardPartialDownload(partial);
  return false;
}

CNetHttp::MemoryFetch CNetHttp::FetchToMemory(const char* remote_suffix, const char* base, const SizeCap& cap,
                                              std::string& text) {
  const std::string url = std::string(base) + remote_suffix;
  Error error = Error::kNone;
  auto request = OpenWithRetry(url.c_str(), /*reload=*/false, /*log_errors=*/true, &error);
  if (!request) return error == Error::kItemNotFound ? MemoryFetch::kNotFound : MemoryFetch::kFailed;
  MemoryOutput output(text);
  const std::int64_t announced = request->content_length();
  if (announced > 0 && announced <= cap.bytes) text.reserve(static_cast<std::size_t>(announced));
  // No progress to show: larger blocks than an archive's.
  const BodyResult result = ReceiveBody<64 * 1024>(*request, output, cap.bytes, [](std::int64_t) {});
  if (result == BodyResult::kComplete) {
    m_budgetUrl.clear();
    return MemoryFetch::kFetched;
  }
  if (result == BodyResult::kReceiveFailed) {
    if (request->failure().error == Error::kTimeout) ChargeTimeout();
    WriteLogFlush("ERROR: RECEIVE - %s, URL=%s\n", request->failure().detail.c_str(), url.c_str());
    NoteFailure(url, request->failure().cause);
  } else if (result == BodyResult::kOverCap) {
    WriteLogFlush("ERROR: SIZE CAP - the %s is larger than %lld bytes, URL=%s\n", cap.name,
                  static_cast<long long>(cap.bytes), url.c_str());
    NoteFailure(url, OverCapCause(cap));
  }
  text.clear();
  return MemoryFetch::kFailed;
}

void CNetHttp::SendText(unsigned message, LPARAM lParam) {
  if (m_hWnd == nullptr) return;
  m_hWnd->Send(message, reinterpret_cast<WPARAM>(m_szText), lParam);
}
