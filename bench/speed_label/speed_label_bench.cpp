// The speed label against curl, behind nginx with "limit_rate": one archive
// of random bytes (incompressible, as real archives are) fetched in turn by
// FetchArchive, whose WM_UPDATE_SPEED texts are collected, and by the curl
// command (its %{speed_download}). Prints curl's average, every figure the
// label showed and each one's deviation from curl's average (the goal: within
// 10%), and how many speed messages a second the label sent.
//   speed_label_bench [--mib M] [--rate R] [--rounds N]
//   (defaults: 64 MiB, nginx's "8m", 2 rounds)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "launcher/patch/net_http.h"
#include "launcher/patch/update_window.h"
#include "tests/support/nginx_server/nginx_server.h"
#include "tests/support/recording_window/quiet_window.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Keeps the figures of the speed messages.
class SpeedWindow : public test_support::QuietWindow {
 public:
  // The text arrives as a pointer carried in wParam. Its leading number is copied out during the
  // call, so nothing here depends on how long the sender keeps the text.
  LRESULT Send(unsigned message, WPARAM wParam, LPARAM) override {
    if (message != win32::WM_UPDATE_SPEED || wParam == 0) return 0;
    int value = 0;
    if (std::sscanf(reinterpret_cast<const char*>(wParam), "%d kb/s", &value) == 1) speeds.push_back(value);
    return 0;
  }
  // In order of arrival. Each round makes its own window, so this holds the figures of a single
  // download.
  std::vector<int> speeds;
};

// KiB/s as curl measures the whole transfer; negative on failure.
double CurlKiBPerSecond(const std::string& url, const fs::path& out) {
  // The body goes to the file, which leaves the speed as the only thing on the pipe. --fail turns
  // an HTTP error into a non-zero exit instead of a timed error page, and --noproxy keeps a proxy
  // set in the environment out of the measurement.
  const std::string command =
      "curl --noproxy '*' -s -S --fail -o '" + out.string() + "' -w '%{speed_download}' '" + url + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double bytes_per_second = -1;
  if (std::fscanf(pipe, "%lf", &bytes_per_second) != 1) bytes_per_second = -1;
  // pclose waits for curl and gives its exit status: a speed printed by a transfer that failed
  // part way is thrown away here.
  if (::pclose(pipe) != 0) return -1;
  // From bytes to KiB: 8388608 bytes/s becomes 8192. The -1 of a failed read stays negative, which
  // the caller's test for <= 0 catches.
  return bytes_per_second / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  long mib = 64;
  std::string rate = "8m";
  int rounds = 2;
  // Options are read in pairs of name and value. An unknown pair is skipped, and so is a last name
  // without a value.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0)
      mib = std::strtol(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--rate") == 0)
      rate = argv[i + 1];
    else if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::atoi(argv[i + 1]);
  }
  // Text that is not a number is read as 0 by strtol and atoi, so it ends up here as well.
  if (mib < 1 || rounds < 1 || rate.empty()) {
    std::fprintf(stderr, "usage: speed_label_bench [--mib M] [--rate R] [--rounds N]\n");
    return 2;
  }
  try {
    const test_support::TempDir work("qv-speed-bench");
    fs::create_directories(work / "tree");
    fs::create_directories(work / "ours");
    // Widened before the shift, which turns MiB into bytes: 64 becomes 67108864.
    const std::int64_t size = static_cast<std::int64_t>(mib) << 20;
    {
      // The inner scope closes the archive, and so flushes it, before nginx is started to serve
      // it.
      std::ofstream archive(fs::path(work / "tree") / "big.zip", std::ios::binary);
      // A fixed seed gives the same archive on each run of the benchmark.
      std::mt19937_64 random(7);
      // 8192 words of 8 bytes are 64 KiB, so 16 blocks make one MiB and the loop ends exactly at
      // size.
      std::vector<std::uint64_t> block(8192);
      for (std::int64_t written = 0; written < size; written += sizeof(std::uint64_t) * block.size()) {
        for (std::uint64_t& word : block) word = random();
        archive.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(sizeof(std::uint64_t) * block.size()));
      }
    }
    test_support::NginxServer nginx(work / "tree", "limit_rate " + rate + ";");

    std::vector<double> curl;
    std::vector<int> labels;
    double label_seconds = 0;
    for (int round = 0; round < rounds; ++round) {
      // The two downloads of a round follow each other and never overlap, so neither takes
      // bandwidth from the other.
      const double speed = CurlKiBPerSecond(nginx.url("/big.zip"), work / "curl.zip");
      if (speed <= 0) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
      }
      curl.push_back(speed);

      CNetHttp net;
      SpeedWindow window;
      // Set before the fetch, since this window is where the speed messages are collected.
      net.m_hWnd = &window;
      if (!net.OpenInternet()) {
        std::fprintf(stderr, "no internet session\n");
        return 1;
      }
      // Started after OpenInternet, so that opening the session does not lower the average printed
      // for FetchArchive.
      const auto start = Clock::now();
      if (!net.FetchArchive("/big.zip", "/big.zip", (work / "ours").c_str(), nginx.url().c_str(),
                            static_cast<int>(size))) {
        std::fprintf(stderr, "FetchArchive failed: %s\n", net.LastFailure().c_str());
        return 1;
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      label_seconds += seconds;
      std::printf("round %d: curl %.0f KiB/s; FetchArchive %.0f KiB/s in %.2f s, label:", round + 1, speed,
                  static_cast<double>(size) / 1024.0 / seconds, seconds);
      for (const int value : window.speeds) std::printf(" %d", value);
      std::printf("\n");
      // The figures of all rounds are pooled: the worst deviation and the message rate below cover
      // the whole benchmark.
      labels.insert(labels.end(), window.speeds.begin(), window.speeds.end());
    }
    double curl_average = 0;
    // Each speed is divided by the count before it is added, which gives the plain mean: 8000 and
    // 8200 make 8100.
    for (const double speed : curl) curl_average += speed / static_cast<double>(curl.size());
    double worst = 0;
    // The relative distance in either direction: a label of 9000 against an average of 8000 gives
    // 0.125, printed as 12.5%. With no figures at all it stays 0, so the count printed beside it
    // matters.
    for (const int value : labels) worst = std::max(worst, std::fabs(value / curl_average - 1.0));
    std::printf("limit_rate %s, %ld MiB, %d rounds\n", rate.c_str(), mib, rounds);
    std::printf("curl's average: %.0f KiB/s\n", curl_average);
    std::printf("label figures: %zu, the farthest %.1f%% from curl's average (goal: within 10%%)\n",
                labels.size(), worst * 100.0);
    // Only the time spent in FetchArchive is in the divisor, not curl's: 16 messages in 8 s give
    // 2.00.
    std::printf("speed messages per second of transfer: %.2f\n",
                static_cast<double>(labels.size()) / label_seconds);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
