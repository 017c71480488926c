// CNetHttp: the retry policy and its log lines, progress and speed messages,
// the address check, and the failures a fetch must not report as success;
// its time-out budget and the requests it sends ahead.
#include "launcher/patch/net_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "launcher/app/update_log.h"
#include "launcher/patch/partial_download.h"
#include "launcher/patch/sent_ahead.h"
#include "launcher/patch/timeout_budget.h"
#include "tests/support/http_server/http_server.h"
#include "tests/support/recording_window/recording_window.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/update_log/scoped_update_log.h"

namespace {

namespace fs = std::filesystem;
using test_support::HttpServer;
using test_support::RawHttpServer;
using test_support::ReadFile;
using test_support::RecordingWindow;
using Fault = RawHttpServer::Fault;

// Short time-outs where a test waits for one; generous ones elsewhere, so
// that a busy machine never turns an answer into a time-out.
platform::http::Options Quick(int idle_timeout_ms = 5000) {
  platform::http::Options options;
  options.connect_timeout_ms = 5000;
  options.idle_timeout_ms = idle_timeout_ms;
  return options;
}

void OpenQuick(CNetHttp& net, int idle_timeout_ms = 5000) {
  net.SetOptions(Quick(idle_timeout_ms));
  ASSERT_TRUE(net.OpenInternet());
}

int ClosedPort() {
  RawHttpServer probe;
  const int port = probe.port();
  probe.Stop();
  return port;
}

enum class Kind { kTimeout, kExtended, kReset, kInvalid, kNotFound, kOther };

struct RetryRow {
  Kind kind;
  int retry_before;
  int retry_after;
  int attempts;  // opens tried by one fetch
};

const char* ErrorLine(Kind kind) {
  switch (kind) {
    case Kind::kTimeout:
    case Kind::kExtended: return "ERROR: ERROR_INTERNET_TIMEOUT";
    case Kind::kReset: return "ERROR: ERROR_INTERNET_CONNECTION_RESET";
    case Kind::kInvalid: return "ERROR: ERROR_INTERNET_INVALID_URL";
    case Kind::kNotFound: return "ERROR: ERROR_INTERNET_ITEM_NOT_FOUND";
    case Kind::kOther: return "ERROR: NOT DEFINED ERROR.";
  }
  return "";
}

// What LastFailure and an archive's log line say after the address.
const char* Cause(Kind kind) {
  switch (kind) {
    case Kind::kTimeout: return "timed out";
    case Kind::kExtended: return "HTTP 500 Internal Server Error";
    case Kind::kReset: return "connection reset";
    case Kind::kInvalid: return "not an http or https address";
    case Kind::kNotFound: return "HTTP 404 Not Found";
    case Kind::kOther: return "connection refused";
  }
  return "";
}

bool Retried(Kind kind) {
  return kind == Kind::kTimeout || kind == Kind::kExtended || kind == Kind::kReset;
}

TEST(NetHttpRetry, EveryFailureKindAgainstBothFetches) {
  test_support::ScopedUpdateLog log;
  test_support::TempDir dir;
  HttpServer http;
  RawHttpServer raw;
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort());

  const RetryRow rows[] = {
      {Kind::kTimeout, 0, 0, 6},  {Kind::kExtended, 0, 0, 6}, {Kind::kReset, 0, 0, 6},
      {Kind::kReset, 3, 0, 3},    {Kind::kInvalid, 2, 2, 1},  {Kind::kNotFound, 2, 2, 1},
      {Kind::kOther, 2, 2, 1},    {Kind::kNotFound, 5, 0, 1}, {Kind::kReset, 5, 0, 1},
  };
  int row_number = 0;
  for (const RetryRow& row : rows) {
    for (const bool archive : {false, true}) {
      const std::string path = "/row" + std::to_string(row_number++) + "/file";
      std::string base;
      switch (row.kind) {
        case Kind::kTimeout:
          raw.set_script(path, {{.fault = Fault::kSilent}});
          base = raw.url();
          break;
        case Kind::kExtended:
          http.set_reply(path, {.status = 500, .body = "<html>busy</html>"});
          base = http.url();
          break;
        case Kind::kReset:
          raw.set_script(path, {{.fault = Fault::kResetBeforeAnswer}});
          base = raw.url();
          break;
        case Kind::kInvalid: base = "ftp://127.0.0.1"; break;
        case Kind::kNotFound: base = http.url(); break;
        case Kind::kOther: base = refused; break;
      }
      SCOPED_TRACE(path + (archive ? " FetchArchive" : " FetchFile"));
      CNetHttp net;
      OpenQuick(net, row.kind == Kind::kTimeout ? 150 : 5000);
      net.m_nRetry = row.retry_before;
      const std::size_t log_before = log.Lines().size();
      const std::size_t text_before = log.Text().size();

      const bool ok = archive ? net.FetchArchive("/got", path.c_str(), dir.path().c_str(),
                                                 base.c_str(), 100)
                              : net.FetchFile("/got", path.c_str(), dir.path().c_str(), base.c_str());
      EXPECT_FALSE(ok);
      EXPECT_EQ(net.m_nRetry, row.retry_after);
      if (row.kind == Kind::kTimeout || row.kind == Kind::kReset) {
        EXPECT_EQ(raw.requests(path), row.attempts);
      } else if (row.kind == Kind::kExtended || row.kind == Kind::kNotFound) {
        EXPECT_EQ(http.requests(path), row.attempts);
      }

      std::vector<std::string> expected;
      if (!archive) {
        const std::string open_line = "hHttp=00000000, URL=" + base + path;
        int retry = row.retry_before;
        for (int attempt = 0; attempt < row.attempts; ++attempt) {
          expected.push_back(open_line);
          if (retry == MAX_RETRY_COUNT) {
            expected.push_back("ERROR: MAX_RETRY_COUNT");
            break;
          }
          expected.push_back(ErrorLine(row.kind));
          if (Retried(row.kind)) ++retry;
        }
      }
      EXPECT_EQ(net.LastFailure(), base + path + ": " + Cause(row.kind));
      if (archive) {
        // The archive's piece of its entry line: the cause, no line of its own.
        EXPECT_EQ(log.Text().substr(text_before), std::string("OPEN(") + Cause(row.kind) + ") ");
        WriteLogRawFlush("\n");  // as the download loop ends the entry's line
        continue;
      }
      std::vector<std::string> lines = log.Lines();
      lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(log_before));
      EXPECT_EQ(lines, expected);
    }
  }
}

TEST(NetHttpRetry, TheCounterSpansTransfersAndSuccessKeepsIt) {
  test_support::TempDir dir;
  RawHttpServer raw;
  const RawHttpServer::Step reset{.fault = Fault::kResetBeforeAnswer};
  const RawHttpServer::Step ok{.body = "payload"};
  raw.set_script("/a", {reset, reset, ok});
  raw.set_script("/b", {reset, reset, reset, ok});
  raw.set_script("/c", {reset, ok});
  CNetHttp net;
  OpenQuick(net);

  EXPECT_TRUE(net.FetchFile("/a", "/a", dir.path().c_str(), raw.url().c_str()));
  EXPECT_EQ(net.m_nRetry, 2);
  EXPECT_TRUE(net.FetchArchive("/b", "/b", dir.path().c_str(), raw.url().c_str(), 0));
  EXPECT_EQ(net.m_nRetry, 5);
  // Five retries used up: the next failure of any transfer ends it.
  EXPECT_FALSE(net.FetchFile("/c", "/c", dir.path().c_str(), raw.url().c_str()));
  EXPECT_EQ(net.m_nRetry, 0);
  EXPECT_EQ(raw.requests("/c"), 1);
  EXPECT_TRUE(net.FetchFile("/c", "/c", dir.path().c_str(), raw.url().c_str()));
  EXPECT_EQ(ReadFile(dir / "a"), "payload");
  EXPECT_EQ(ReadFile(dir / "b"), "payload");
  EXPECT_EQ(ReadFile(dir / "c"), "payload");
}

// Every request the server sees is one attempt the retry count knows, also
// when the connection kept from the last fetch is reset under the next one.
TEST(NetHttpRetry, AResetOnTheKeptConnectionIsOneCountedAttempt) {
  test_support::TempDir dir;
  RawHttpServer raw;
  raw.set_script("/first", {{.body = "first", .keep_alive = true}});
  raw.set_script("/second", {{.fault = Fault::kResetBeforeAnswer}, {.body = "second"}});
  CNetHttp net;
  OpenQuick(net);

  EXPECT_TRUE(net.FetchFile("/first", "/first", dir.path().c_str(), raw.url().c_str()));
  EXPECT_TRUE(net.FetchFile("/second", "/second", dir.path().c_str(), raw.url().c_str()));
  EXPECT_EQ(raw.requests("/second"), 2);
  EXPECT_EQ(net.m_nRetry, 1);
  EXPECT_EQ(ReadFile(dir / "second"), "second");
}

// A silent server costs one address at most two of the longest waits over
// all attempts, those of the caller's own retries included; the retry count
// goes on as the rules say, and a new address has its own budget.
TEST(NetHttpRetry, ASilentServerCostsOneAddressTwoWaitsInAll) {
  test_support::ScopedUpdateLog log;
  test_support::TempDir dir;
  RawHttpServer raw;
  raw.set_script("/silent", {{.fault = Fault::kSilent}});
  raw.set_script("/other", {{.fault = Fault::kSilent}, {.body = "other"}});
  platform::http::Options options;
  options.connect_timeout_ms = options.idle_timeout_ms = 150;
  options.header_timeout_ms = options.low_speed_window_ms = 150;
  CNetHttp net;
  net.SetOptions(options);
  ASSERT_TRUE(net.OpenInternet());
  const std::string url = raw.url("/silent");

  EXPECT_FALSE(net.FetchFile("/got", "/silent", dir.path().c_str(), raw.url().c_str()));
  EXPECT_EQ(raw.requests("/silent"), 2);
  EXPECT_EQ(net.m_nRetry, 1);
  std::vector<std::string> lines = log.Lines();
  ASSERT_GE(lines.size(), 4u);
  lines.erase(lines.begin(), lines.end() - 4);
  EXPECT_EQ(lines[0], "hHttp=00000000, URL=" + url);
  EXPECT_EQ(lines[1], "ERROR: ERROR_INTERNET_TIMEOUT");
  EXPECT_EQ(lines[2], "hHttp=00000000, URL=" + url);
  EXPECT_TRUE(lines[3].starts_with("ERROR: TIME-OUT BUDGET - ")) << lines[3];
  EXPECT_TRUE(lines[3].ends_with(" ms of time-outs spent, URL=" + url)) << lines[3];
  // The download loop's further attempts at the same address send nothing.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_FALSE(net.FetchArchive("/got", "/silent", dir.path().c_str(), raw.url().c_str(), 100));
  }
  EXPECT_EQ(raw.requests("/silent"), 2);
  EXPECT_EQ(net.m_nRetry, 1);

  EXPECT_TRUE(net.FetchFile("/other", "/other", dir.path().c_str(), raw.url().c_str()));
  EXPECT_EQ(raw.requests("/other"), 2);
  EXPECT_EQ(net.m_nRetry, 2);
}

TEST(NetHttpFetch, SavesBodiesAndNeverAnErrorPage) {
  test_support::TempDir dir;
  HttpServer http;
  http.set_reply("/version/version", {.body = "version=1.0\npatch=http://x/\n"});
  http.set_reply("/version/dellist", {.status = 500, .body = "<html>error page</html>"});
  CNetHttp net;
  OpenQuick(net);
  net.m_nRetry = MAX_RETRY_COUNT;  // no retries for the error page

  EXPECT_TRUE(net.FetchFile("/version", "version", dir.path().c_str(),
                            http.url("/version/").c_str()));
  EXPECT_EQ(ReadFile(dir / "version"), "version=1.0\npatch=http://x/\n");
  EXPECT_FALSE(net.FetchFile("/dellist", "dellist", dir.path().c_str(),
                             http.url("/version/").c_str()));
  EXPECT_FALSE(net.FetchFile("/filelist", "filelist", dir.path().c_str(),
                             http.url("/version/").c_str()));
  EXPECT_FALSE(fs::exists(dir / "dellist"));
  EXPECT_FALSE(fs::exists(dir / "filelist"));
}

TEST(NetHttpFetch, FailsWhenTheFileCannotBeWrittenOrTheBodyIsCut) {
  test_support::ScopedUpdateLog log;
  test_support::TempDir dir;
  const std::string body(60000, 'z');
  RawHttpServer raw;
  raw.set_script("/file", {{.body = body}});
  raw.set_script("/cut", {{.fault = Fault::kResetMidBody, .body = body, .cut_at = 30000}});
  raw.set_script("/short", {{.fault = Fault::kCloseMidBody, .body = body, .cut_at = 30000}});
  CNetHttp net;
  OpenQuick(net);

  // No such folder: the file cannot be made.
  EXPECT_FALSE(net.FetchFile("/missing/file", "/file", dir.path().c_str(), raw.url().c_str()));
  EXPECT_EQ(log.Lines().back(), "ERROR: LOCAL FILE - INVALID_HANDLE_VALUE");
  EXPECT_FALSE(net.FetchArchive("/missing/file", "/file", dir.path().c_str(), raw.url().c_str(),
                                60000));
  // A full disk.
  if (fs::exists("/dev/full")) {
    EXPECT_FALSE(net.FetchFile("/full", "/file", "/dev", raw.url().c_str()));
  }
  // Bodies that end early.
  for (const char* path : {"/cut", "/short"}) {
    EXPECT_FALSE(net.FetchFile("/got", path, dir.path().c_str(), raw.url().c_str())) << path;
    EXPECT_FALSE(net.FetchArchive("/got", path, dir.path().c_str(), raw.url().c_str(), 60000))
        << path;
  }
  EXPECT_EQ(net.m_nRetry, 0);
}

// A body over its bound fails its fetch at once, without a retry: the disk
// never holds more than the bound, a control file begun is deleted, and the
// log names the cap.
TEST(NetHttpCaps, BodiesOverTheirBoundFailAsSoonAsTheyPassIt) {
  test_support::ScopedUpdateLog log;
  test_support::TempDir dir;
  HttpServer http;
  RawHttpServer raw;
  http.set_generated_reply("/announced", 5000);  // Content-Length: 5000
  http.set_generated_reply("/fits", 1000);
  raw.set_script("/endless", {{.fault = Fault::kEndless}});
  raw.set_script("/chunked", {{.fault = Fault::kEndless, .chunked = true}});
  const SizeCap test_cap{1000, "test file"};

  struct Row {
    std::string path;
    bool archive;
    bool ok;
    std::string log;  // the end of the log
  };
  const std::string file_cap_line = "ERROR: SIZE CAP - the test file is larger than 1000 bytes, URL=";
  const Row rows[] = {
      {"/fits", false, true, "hHttp=00000001, URL=" + http.url("/fits")},
      {"/announced", false, false, file_cap_line + http.url("/announced")},
      {"/endless", false, false, file_cap_line + raw.url("/endless")},
      {"/chunked", false, false, file_cap_line + raw.url("/chunked")},
      {"/fits", true, true, ""},
      {"/announced", true, false, "SIZE CAP(nZipSize 1000) "},
      {"/endless", true, false, "SIZE CAP(nZipSize 1000) "},
      {"/chunked", true, false, "SIZE CAP(nZipSize 1000) "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path + (row.archive ? " FetchArchive" : " FetchFile"));
    const bool endless = row.path == "/endless" || row.path == "/chunked";
    const auto requests = [&] { return endless ? raw.requests(row.path) : http.requests(row.path); };
    const std::string base = endless ? raw.url() : http.url();
    CNetHttp net;
    OpenQuick(net);
    const int before = requests();
    fs::remove(dir / "got");
    const char* folder = dir.path().c_str();
    const bool ok = row.archive ? net.FetchArchive("/got", row.path.c_str(), folder, base.c_str(), 1000)
                                : net.FetchFile("/got", row.path.c_str(), folder, base.c_str(), test_cap);
    EXPECT_EQ(ok, row.ok);
    EXPECT_EQ(requests() - before, 1);
    if (row.ok) {
      EXPECT_EQ(fs::file_size(dir / "got"), 1000u);
    } else {
      // Nor is a partial download of it kept: it could only grow past the cap.
      EXPECT_FALSE(fs::exists(dir / "got"));
      EXPECT_FALSE(fs::exists(dir / "got.part"));
    }
    const std::string text = log.Text();
    EXPECT_TRUE(text.ends_with(row.log + (row.archive ? "" : "\n"))) << text;
  }
}

// A body that announces no length may be exactly its cap, never a byte more,
// whichever fetch receives it.
TEST(NetHttpCaps, AnUnannouncedBodyMayBeExactlyItsCap) {
  test_support::ScopedUpdateLog log;
  test_support::TempDir dir;
  RawHttpServer raw;
  raw.set_script("/cap", {{.body = std::string(1000, 'c'), .chunked = true}});
  raw.set_script("/over", {{.body = std::string(1001, 'o'), .chunked = true}});
  const SizeCap test_cap{1000, "test file"};
  const std::string base = raw.url();
  for (const char* path : {"/cap", "/over"}) {
    const bool fits = std::string(path) == "/cap";
    CNetHttp net;
    OpenQuick(net);
    fs::remove(dir / "got");
    const char* folder = dir.path().c_str();
    EXPECT_EQ(net.FetchFile("/got", path, folder, base.c_str(), test_cap), fits) << path;
    EXPECT_EQ(fs::exists(dir / "got"), fits) << path;
    fs::remove(dir / "got");
    EXPECT_EQ(net.FetchArchive("/got", path, folder, base.c_str(), 1000), fits) << path;
    EXPECT_EQ(fs::exists(dir / "got"), fits) << path;
    std::string bytes;
    EXPECT_EQ(net.FetchArchiveToMemory("/got", path, base.c_str(), 1000, bytes), fits) << path;
    EXPECT_EQ(bytes.size(), fits ? 1000u : 0u) << path;
    std::string text;
    EXPECT_EQ(net.FetchToMemory(path, base.c_str(), test_cap, text),
              fits ? CNetHttp::MemoryFetch::kFetched : CNetHttp::MemoryFetch::kFailed)
        << path;
    if (fits) {
      EXPECT_EQ(text, std::string(1000, 'c'));
    }
  }
}

// Why a control file could not be written reaches the log and the caller.
TEST(NetHttpFetch, AFileThatCannotBeWrittenIsNamedWithItsCause) {
  test_support::ScopedUpdateLog log;
  test_support::TempDir dir;
  fs::create_directory(dir / "version");  // a folder where the file should go
  HttpServer http;
  http.set_reply("/version", {.body = "version=1.0\n"});
  CNetHttp net;
  OpenQuick(net);

  EXPECT_FALSE(net.FetchFile("/version", "/version", dir.path().c_str(), http.url().c_str()));
  const std::string path = dir.path() + "/version";
  EXPECT_EQ(net.LocalFailure(), "Can't write " + path + ": Is a directory");
  std::vector<std::string> lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "ERROR: LOCAL FILE - " + path + ": Is a directory");
  EXPECT_EQ(lines.back(), "ERROR: LOCAL FILE - INVALID_HANDLE_VALUE");

  if (fs::exists("/dev/full")) {
    EXPECT_FALSE(net.FetchFile("/full", "/version", "/dev", http.url().c_str()));
    EXPECT_EQ(net.LocalFailure(), "Can't write /dev/full: No space left on device");
    EXPECT_EQ(log.Lines().back(), "ERROR: LOCAL FILE - /dev/full: No space left on device");
  }
  EXPECT_TRUE(net.FetchFile("/fetched", "/version", dir.path().c_str(), http.url().c_str()));
  EXPECT_EQ(net.LocalFailure(), "");
}

struct ProgressCase {
  int body_size;
  int expected_size;
  std::vector<std::string> progress;  // texts of WM_UPDATE_FILE_PROGRESS
  std::vector<LPARAM> percents;
  int speed_messages;
};

// A clock that moves 100 ms each time it is read: a slow link, one block per
// reading.
std::int64_t TenthOfASecondPerReading() {
  static std::int64_t now_us = 0;
  return now_us += 100000;
}

TEST(NetHttpProgress, ExactMessageSequences) {
  test_support::TempDir dir;
  fs::create_directory(dir / "data");
  HttpServer http;
  const ProgressCase cases[] = {
      // Whole blocks, then the rest, then the final empty read.
      {25000, 25000,
       {"'/map01.zip' 10Kb/24kb", "'/map01.zip' 20Kb/24kb", "'/map01.zip' 24Kb/24kb",
        "'/map01.zip' 24Kb/24kb"},
       {40, 81, 100, 100}, 0},
      // Just under the speed interval: no speed message.
      {99999, 0, {}, {}, 0},
      // No expected size: speed messages only, each after 100000 bytes and a
      // second (ten blocks on the clock below).
      {250000, 0, {}, {}, 2},
      {0, 5, {"'/map01.zip' 0Kb/0kb"}, {0}, 0},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE("body " + std::to_string(c.body_size) + ", expected " +
                 std::to_string(c.expected_size));
    // A session of its own: the speed is measured across a session's archives.
    CNetHttp net;
    OpenQuick(net);
    net.SetClock(TenthOfASecondPerReading);
    const std::string body(static_cast<std::size_t>(c.body_size), 'm');
    http.set_reply("/patch/data/map01.low.zip", {.body = body});
    RecordingWindow window;
    net.m_hWnd = &window;
    ASSERT_TRUE(net.FetchArchive("/data/map01.low.zip", "/data/map01.low.zip",
                                 dir.path().c_str(), http.url("/patch").c_str(), c.expected_size));
    EXPECT_EQ(ReadFile(dir / "data/map01.low.zip"), body);
    EXPECT_EQ(window.sent_texts(win32::WM_UPDATE_FILE_PROGRESS), c.progress);
    std::vector<LPARAM> percents;
    for (const auto& event : window.sent(win32::WM_UPDATE_FILE_PROGRESS)) percents.push_back(event.lParam);
    EXPECT_EQ(percents, c.percents);
    const auto speeds = window.sent_texts(win32::WM_UPDATE_SPEED);
    EXPECT_EQ(static_cast<int>(speeds.size()), c.speed_messages);
    for (const std::string& speed : speeds) {
      int value = -1;
      char tail[8] = {};
      EXPECT_EQ(std::sscanf(speed.c_str(), "%d kb/%7s", &value, tail), 2) << speed;
      EXPECT_GT(value, 0) << speed;
      EXPECT_STREQ(tail, "s");
    }
    // Only progress and speed messages, in the order they were made.
    for (const auto& event : window.events()) {
      EXPECT_TRUE(event.message == win32::WM_UPDATE_FILE_PROGRESS || event.message == win32::WM_UPDATE_SPEED);
    }
    net.m_hWnd = nullptr;
  }
}

// The speed label's rule on an injected clock: a burst the socket buffer held
// is not a rate, a fast link gets one report a second, a slow one a report
// per 100000 bytes, and time between bodies does not count.
TEST(NetHttpProgress, SpeedIsMeasuredOverASecondAndAHundredThousandBytes) {
  struct Body {
    std::int64_t gap_us;    // before the body begins
    std::int64_t bytes;     // in blocks of 10240 and a rest
    std::int64_t block_us;  // per block
  };
  struct Row {
    const char* name;
    std::vector<Body> bodies;
    std::vector<int> speeds;
  };
  const Row rows[] = {
      // 200000 bytes read from the socket buffer within 2 ms, then 8000 KiB/s
      // (a rate limit) for 3 s: the burst moves the first second by 2%.
      {"burst, then a rate limit", {{0, 200000, 100}, {0, 3 * 8000 * 1024, 1250}}, {8179, 8000, 8000}},
      // 200000 KiB/s for 2.5 s: two reports, not one per 100000 bytes.
      {"fast link: one a second", {{0, 512000000, 50}}, {200000, 200000}},
      {"slow link: 100000 bytes first", {{0, 300000, 1000000}}, {10, 10}},
      {"small archives add up, the gaps not counted",
       {{0, 50000, 100000}, {5000000, 50000, 100000}, {5000000, 50000, 100000}},
       {97}},
      {"under 100000 bytes: none", {{0, 99999, 1000000}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SpeedMeter meter;
    std::vector<int> speeds;
    std::int64_t now = 0;
    for (const Body& body : row.bodies) {
      now += body.gap_us;
      meter.Begin(now);
      for (std::int64_t left = body.bytes; left > 0;) {
        const std::int64_t block = std::min<std::int64_t>(left, CNetHttp::kBlockSize);
        left -= block;
        now += body.block_us;
        int speed = 0;
        if (meter.Add(block, now, speed)) speeds.push_back(speed);
      }
    }
    EXPECT_EQ(speeds, row.speeds);
  }
}

TEST(NetHttpProgress, SpeedOfShortIntervals) {
  EXPECT_EQ(TransferSpeed(102400, 1000000), 100);
  EXPECT_EQ(TransferSpeed(102400, 1000), 100000);
  // A fast link: 100000 bytes in a quarter of a millisecond.
  EXPECT_EQ(TransferSpeed(100000, 250), 390625);
  EXPECT_EQ(TransferSpeed(1024, 0), 1000000);  // counted as 1 us, no division by zero
  EXPECT_EQ(TransferSpeed(std::int64_t{1} << 40, 0), std::numeric_limits<int>::max());
}

// A resumed download's speed counts the bytes of its own body only: the
// 200000 bytes an earlier attempt left are no transfer of this one.
TEST(NetHttpProgress, AResumedDownloadMeasuresOnlyTheRest) {
  test_support::TempDir served;
  test_support::TempDir dir;
  std::string archive(250000, 'r');
  for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>(i % 251);
  std::ofstream(served / "a.zip", std::ios::binary) << archive;
  HttpServer http(served.path());
  // The first bytes as an earlier attempt left them, with the validator they came with.
  auto session = platform::http::Session::open("probe", Quick());
  platform::http::Failure failure;
  const std::string etag = session->open_url(http.url("/a.zip"), {}, &failure)->header("ETag");
  ASSERT_FALSE(etag.empty()) << failure.detail;
  session.reset();
  std::ofstream(dir / "a.zip.part", std::ios::binary) << archive.substr(0, 200000);
  PartialDownload partial;
  partial.part_path = dir / "a.zip.part";
  partial.guard_path = dir / "a.zip.part.guard";
  ASSERT_TRUE(WriteGuard(partial, etag));

  CNetHttp net;
  OpenQuick(net);
  net.SetClock(TenthOfASecondPerReading);
  RecordingWindow window;
  net.m_hWnd = &window;
  ASSERT_TRUE(net.FetchArchive("/a.zip", "/a.zip", dir.path().c_str(), http.url().c_str(), 250000));
  EXPECT_EQ(http.range_requests("/a.zip"), 1);
  EXPECT_TRUE(ReadFile(dir / "a.zip") == archive);
  EXPECT_EQ(window.sent_texts(win32::WM_UPDATE_SPEED), std::vector<std::string>{});
}

TEST(NetHttpProgress, NoWindowNoMessagesAndAnOldFileIsReplaced) {
  test_support::TempDir dir;
  HttpServer http;
  http.set_reply("/a.zip", {.body = "new"});
  std::ofstream(dir / "a.zip") << "old and longer";
  CNetHttp net;
  OpenQuick(net);
  ASSERT_TRUE(net.FetchArchive("/a.zip", "/a.zip", dir.path().c_str(), http.url().c_str(), 3));
  EXPECT_EQ(ReadFile(dir / "a.zip"), "new");
}

TEST(NetHttpFetch, LocalPathsMatchExistingNamesWhateverTheirCase) {
  test_support::TempDir temp;
  const fs::path dir = temp.path();
  fs::create_directory(dir / "data");
  std::ofstream(dir / "data" / "MAP01.ZIP") << "old";
  HttpServer http;
  http.set_reply("/Data/map01.zip", {.body = "new archive"});
  http.set_reply("/Data/ui.ini", {.body = "ui"});
  CNetHttp net;
  OpenQuick(net);
  ASSERT_TRUE(net.FetchArchive("/Data/map01.zip", "/Data/map01.zip", temp.path().c_str(),
                               http.url().c_str(), 11));
  ASSERT_TRUE(net.FetchFile("/Data/ui.ini", "/Data/ui.ini", temp.path().c_str(), http.url().c_str()));
  EXPECT_EQ(ReadFile(dir / "data" / "MAP01.ZIP"), "new archive");
  EXPECT_EQ(ReadFile(dir / "data" / "ui.ini"), "ui");
  EXPECT_FALSE(fs::exists(dir / "Data"));
}

TEST(NetHttpCheckUrl, AnyAnswerCountsNoRetriesNoLog) {
  test_support::ScopedUpdateLog log;
  HttpServer http;
  RawHttpServer raw;
  raw.set_script("/reset", {{.fault = Fault::kResetBeforeAnswer}});
  CNetHttp net;
  EXPECT_FALSE(net.CheckUrl(http.url("/").c_str()));  // no session yet
  OpenQuick(net);
  http.set_reply("/patch/", {.body = "index"});
  EXPECT_TRUE(net.CheckUrl(http.url("/patch/").c_str()));
  EXPECT_TRUE(net.CheckUrl(http.url("/no-listing/").c_str()));  // a 404 is an answer
  http.set_reply("/down/", {.status = 503, .body = "backend down"});
  long status = 0;
  EXPECT_TRUE(net.CheckUrl(http.url("/down/").c_str(), &status));
  EXPECT_EQ(status, 503);
  EXPECT_FALSE(net.CheckUrl(raw.url("/reset").c_str()));
  EXPECT_EQ(raw.requests("/reset"), 1);
  std::string cause;
  EXPECT_FALSE(
      net.CheckUrl(("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/").c_str(), nullptr, &cause));
  EXPECT_NE(cause, "");
  EXPECT_FALSE(net.CheckUrl("patch.example/"));
  EXPECT_EQ(net.m_nRetry, 0);
  EXPECT_TRUE(log.Lines().empty());

  net.CloseInternet();
  EXPECT_EQ(net.m_hInternet, nullptr);
  EXPECT_FALSE(net.CheckUrl(http.url("/patch/").c_str()));
}

// The check reads a short error page whose body comes after its headers, so
// the requests after it still go over the same connection.
TEST(NetHttpCheckUrl, AShortAnswerKeepsTheConnection) {
  test_support::ScopedUpdateLog log;
  RawHttpServer raw;
  raw.set_script(
      "/patch/",
      {{.status = 404, .body = "<html>no listing</html>", .body_delay_ms = 100, .keep_alive = true}});
  raw.set_script("/version/version", {{.body = "x", .keep_alive = true}});
  CNetHttp net;
  OpenQuick(net);
  long status = 0;
  EXPECT_TRUE(net.CheckUrl(raw.url("/patch/").c_str(), &status));
  EXPECT_EQ(status, 404);
  EXPECT_TRUE(net.CheckUrl(raw.url("/version/version").c_str(), &status));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(raw.connections(), 1);
}

// Only time-outs cost an address its budget, each at most its attempt's
// limit; the budget starts over for another address and after a success,
// never between the attempts at one address.
TEST(TimeoutBudget, ChargesTheTimeOutsOfOneAddressUntilAnotherOrASuccess) {
  using std::chrono::milliseconds;
  const TimeoutBudget::Clock::time_point start{};
  TimeoutBudget budget(1000);
  EXPECT_EQ(budget.LeftMs("http://a/x"), 1000);
  budget.BeginAttempt(1000, start);
  budget.ChargeTimeout(start + milliseconds(300));
  EXPECT_EQ(budget.LeftMs("http://a/x"), 700);
  // A time-out past its limit costs the limit.
  budget.BeginAttempt(700, start + milliseconds(300));
  budget.ChargeTimeout(start + milliseconds(5000));
  EXPECT_EQ(budget.LeftMs("http://a/x"), 0);
  EXPECT_EQ(budget.spent_ms(), 1000);
  EXPECT_EQ(budget.LeftMs("http://a/y"), 1000);

  budget.BeginAttempt(1000, start);
  budget.ChargeTimeout(start + milliseconds(400));
  budget.Reset();
  EXPECT_EQ(budget.LeftMs("http://a/y"), 1000);
  budget.set_full_ms(50);
  budget.Reset();
  EXPECT_EQ(budget.LeftMs("http://a/y"), 50);
}

std::string ReadBody(platform::http::Request& request) {
  std::string body;
  char block[4096];
  std::size_t got = 0;
  while (request.read(block, sizeof block, &got) && got > 0) body.append(block, got);
  return body;
}

// A fetch takes the request sent for its own address, and only when it asks
// for what that request asked for; one that asks for something else closes
// it, and the requests of other addresses stay.
TEST(SentAheadRequests, AFetchTakesOnlyItsOwnAddressAskedTheSameWay) {
  RawHttpServer http;
  constexpr std::int64_t kBudget = 60000;
  struct Row {
    const char* name;
    SentAheadRequests::Ask ask;
    bool taken;
  };
  const Row rows[] = {
      {"/whole", {.reload = true, .range_from = 0, .time_left_ms = kBudget}, true},
      {"/not-reloaded", {.reload = false, .range_from = 0, .time_left_ms = kBudget}, false},
      {"/rest", {.reload = true, .range_from = 100, .time_left_ms = kBudget}, false},
      {"/budget-spent", {.reload = true, .range_from = 0, .time_left_ms = kBudget - 1}, false},
  };
  auto session = platform::http::Session::open("test", Quick());
  ASSERT_NE(session, nullptr);
  session->set_open_limit(static_cast<int>(std::size(rows)));
  SentAheadRequests sent;
  // Sent in the reverse order of the takes below: a fetch finds its own.
  for (auto row = std::rbegin(rows); row != std::rend(rows); ++row) {
    http.set_script(row->name, {{.body = std::string("body of ") + row->name}});
    ASSERT_TRUE(sent.Send(*session, http.url(row->name), kBudget)) << row->name;
  }
  EXPECT_FALSE(sent.Send(*session, http.url("/one-too-many"), kBudget));
  EXPECT_EQ(sent.Take(http.url("/never-sent"), rows[0].ask), nullptr);
  EXPECT_EQ(sent.size(), std::size(rows));

  std::size_t left = std::size(rows);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<platform::http::Request> request = sent.Take(http.url(row.name), row.ask);
    EXPECT_EQ(sent.size(), --left);
    ASSERT_EQ(request != nullptr, row.taken);
    if (request) {
      platform::http::Failure failure;
      ASSERT_TRUE(request->wait_for_answer(&failure)) << failure.detail;
      EXPECT_EQ(ReadBody(*request), std::string("body of ") + row.name);
    }
    // Taken or closed: a second fetch of the address sends its own.
    EXPECT_EQ(sent.Take(http.url(row.name), rows[0].ask), nullptr);
  }
  // Each one closed made room for a request of its own.
  EXPECT_TRUE(sent.Send(*session, http.url("/whole"), kBudget));
  sent.Clear();
  EXPECT_EQ(sent.size(), 0u);
}

}  // namespace
