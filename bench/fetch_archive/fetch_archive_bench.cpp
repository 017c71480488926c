// FetchArchive compared with the curl command in the same run, on loopback:
//   small: N archives of 10 KiB, one connection each way (curl: one process
//          fetching every address from a config file);
//   large: one archive of 256 MiB.
// Prints the time of each, the per-file overhead ratio (ours / curl's, the
// goal is at most 1.5) and the throughput ratio (ours / curl's, at least 0.8).
//   fetch_archive_bench [--files N] [--large-mib M] [--rounds R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "launcher/patch/net_http.h"
#include "launcher/patch/update_window.h"
#include "tests/support/http_server/http_server.h"
#include "tests/support/recording_window/quiet_window.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Takes the messages as the window would, without painting.
class CountingWindow : public test_support::QuietWindow {
 public:
  // A nonzero wParam is read as the address of NUL-terminated text, whatever the message number.
  // The copy makes each message cost about what reading its text costs; snprintf cuts it at 1023
  // characters.
  LRESULT Send(unsigned, WPARAM wParam, LPARAM) override {
    if (wParam != 0) std::snprintf(last_, sizeof last_, "%s", reinterpret_cast<const char*>(wParam));
    ++messages_;
    return 0;
  }
  long messages() const { return messages_; }

 private:
  char last_[1024] = {};
  long messages_ = 0;
};

// A failed step ends the benchmark; thrown to main, so that the work folder
// is removed on the way.
struct Failed {};

// The steady clock never steps back, so a change of the system time during a run cannot distort
// the result.
double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The number is padded to at least four digits: 7 gives /small/a0007.zip and 12345 gives
// /small/a12345.zip, so names stay distinct beyond 9999. The server's replies, our requests and
// curl's config all take their paths from here and must agree.
std::string SmallPath(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "/small/a%04d.zip", i);
  return name;
}

// Opens NET's session with WINDOW taking its progress messages.
void OpenSession(CNetHttp& net, CountingWindow& window) {
  net.m_hWnd = &window;
  if (!net.OpenInternet()) {
    std::fprintf(stderr, "no internet session\n");
    throw Failed();
  }
}

double OursSmall(const std::string& base, const fs::path& out, int files) {
  CNetHttp net;
  CountingWindow window;
  OpenSession(net, window);
  // The clock starts after the session is open, so its setup is not counted. Curl's time, by
  // contrast, includes starting its process.
  const auto start = Clock::now();
  for (int i = 0; i < files; ++i) {
    const std::string path = SmallPath(i);
    // 10240 is the length of the body that main serves for each small archive; change the two
    // together.
    if (!net.FetchArchive(path.c_str(), path.c_str(), out.c_str(), base.c_str(), 10240)) {
      std::fprintf(stderr, "FetchArchive %s failed\n", path.c_str());
      throw Failed();
    }
  }
  return Seconds(start);
}

double OursLarge(const std::string& base, const fs::path& out, std::size_t size) {
  CNetHttp net;
  CountingWindow window;
  OpenSession(net, window);
  const auto start = Clock::now();
  if (!net.FetchArchive("/large.zip", "/large.zip", out.c_str(), base.c_str(),
                        static_cast<int>(size))) {
    std::fprintf(stderr, "FetchArchive of the large archive failed\n");
    throw Failed();
  }
  return Seconds(start);
}

double Curl(const fs::path& config) {
  // The quotes around * keep the shell from expanding it, and --noproxy keeps proxy settings in
  // the environment from rerouting loopback requests. With --fail an HTTP error becomes a nonzero
  // exit status, so an error page is not timed as a download.
  const std::string command = "curl --noproxy '*' -s -S --fail -K '" + config.string() + "'";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "curl failed: %s\n", command.c_str());
    throw Failed();
  }
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  int files = 1000;
  std::size_t large_mib = 256;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    // Text that is no number converts to 0, so "--files abc" ends in the usage message below.
    if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--large-mib") == 0) large_mib = std::strtoul(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  if (files < 1 || large_mib < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: fetch_archive_bench [--files N] [--large-mib M] [--rounds R]\n");
    return 2;
  }
  const std::size_t large_size = large_mib * 1024 * 1024;

  const test_support::TempDir work_folder("qv-fetch-bench");
  const fs::path work = work_folder.path();
  // Curl does not create missing folders for its output files unless told to, so they must exist
  // before the first round.
  fs::create_directories(work / "ours" / "small");
  fs::create_directories(work / "curl" / "small");

  test_support::HttpServer server;
  const std::string body(10240, 'q');
  test_support::Reply small;
  small.body = body;
  small.content_type = "application/zip";
  for (int i = 0; i < files; ++i) server.set_reply(SmallPath(i), small);
  server.set_generated_reply("/large.zip", large_size);
  const std::string base = server.url();

  {
    // Both lists are closed at the end of this block, which flushes them to disk before curl reads
    // them.
    std::ofstream small_list(work / "small.curl");
    for (int i = 0; i < files; ++i) {
      // Each url line is paired with the output line after it. The path is joined as text because
      // SmallPath starts with a slash, and the / operator would let such an absolute path replace
      // the folder.
      small_list << "url = \"" << base << SmallPath(i) << "\"\noutput = \"" << (work / "curl").string()
                 << SmallPath(i) << "\"\n";
    }
    std::ofstream large(work / "large.curl");
    large << "url = \"" << base << "/large.zip\"\noutput = \"" << (work / "curl" / "large.zip").string()
          << "\"\n";
  }

  // The start value is far above any real time, so the first round replaces it. The minimum is
  // kept because other load on the machine can only lengthen a run.
  double best_ours_small = 1e9, best_curl_small = 1e9, best_ours_large = 1e9, best_curl_large = 1e9;
  try {
    for (int round = 0; round < rounds; ++round) {
      // Ours and curl take turns within a round, so a slow spell of the machine tends to hit both.
      best_ours_small = std::min(best_ours_small, OursSmall(base, work / "ours", files));
      best_curl_small = std::min(best_curl_small, Curl(work / "small.curl"));
      best_ours_large = std::min(best_ours_large, OursLarge(base, work / "ours", large_size));
      best_curl_large = std::min(best_curl_large, Curl(work / "large.curl"));
    }
  } catch (const Failed&) {
    return 1;  // the reason is on standard error
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  // Every round writes the same names, so this checks the files of the last round. A short file
  // would make the throughput figures meaningless.
  if (fs::file_size(work / "ours" / "large.zip") != large_size ||
      fs::file_size(work / "curl" / "large.zip") != large_size) {
    std::fprintf(stderr, "a large download has the wrong size\n");
    return 1;
  }

  const double mib = static_cast<double>(large_size) / (1024.0 * 1024.0);
  std::printf("small archives: %d x 10 KiB, best of %d rounds\n", files, rounds);
  // Seconds become microseconds per file: 0.25 s for 1000 files prints 250.0.
  std::printf("  FetchArchive %8.3f s  %7.1f us/file\n", best_ours_small, best_ours_small * 1e6 / files);
  std::printf("  curl         %8.3f s  %7.1f us/file\n", best_curl_small, best_curl_small * 1e6 / files);
  std::printf("large archive: %.0f MiB\n", mib);
  std::printf("  FetchArchive %8.3f s  %7.1f MiB/s\n", best_ours_large, mib / best_ours_large);
  std::printf("  curl         %8.3f s  %7.1f MiB/s\n", best_curl_large, mib / best_curl_large);
  std::printf("per-file overhead ratio (FetchArchive / curl, goal <= 1.5): %.2f\n",
              best_ours_small / best_curl_small);
  // Throughput is size over time and the size cancels out, so the times are divided the other way
  // round from the line above: 0.5 s for ours and 0.4 s for curl give 0.80.
  std::printf("throughput ratio (FetchArchive / curl, goal >= 0.8): %.2f\n",
              best_curl_large / best_ours_large);
  return 0;
}
