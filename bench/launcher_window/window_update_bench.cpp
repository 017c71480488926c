// The same full update through the launcher a player starts and through the
// headless quorvanel-patch, in one run: a client of FILES files (about KIB KiB
// each, game-like data) published by the real quorvanel-mkpatch with a notice
// page, served by nginx on 127.0.0.1. Each round gives each contender a game
// folder of its own (a fresh folder: deleting thousands of files just before
// a run slows the file system's inode allocation for it) and resets the
// installed version; the contenders take turns going first.
//   launcher         the launcher as `cmake --install --strip` installs it,
//                    started in its game folder on a private X server: its
//                    first stage copies itself and starts its dummy, whose
//                    window runs the start-up run (and shows the notice).
//   quorvanel-patch  the built headless patcher on its game folder, with as
//                    many jobs as the window's runs use (kWindowJobs).
// Both are timed from their start until the update log holds the flushed
// ">>>>>>>>>>> WRITE VERSION STRING" line (polled every millisecond). The
// server's access log (watched the same way) gives the first and the last
// request of each run as a cross-check: the last comes before the version
// line. `TZ` is unset, as on a desktop.
// The goal: the launcher within 1.05 times quorvanel-patch (median of REPEATS).
//   window_update_bench [--files N] [--kib K] [--repeats R]
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/launcher_window/bench_processes.h"
#include "launcher/ui/dialog/launcher_dlg.h"
#include "tests/support/nginx_server/nginx_server.h"
#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench_window::Median;

constexpr const char* kVersionLine = ">>>>>>>>>>> WRITE VERSION STRING";

struct Options {
  int files = 2000;
  int kib = 24;
  int repeats = 5;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// SIZE bytes that compress roughly as game data does.
std::string Content(unsigned seed, std::size_t size) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u | 1;
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = (i / 4096) % 2 ? static_cast<char>(state) : static_cast<char>('a' + state % 16);
  }
  return bytes;
}

off_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// What one run took, in seconds from its start.
struct Timing {
  double version_line = 0;   // the flushed version-write line is in the log
  double first_request = 0;  // the server's access log first grew
  double last_request = 0;   // ... and last grew before the version line
};

// Watches LOG (the run's update log) and REQUESTS (the server's access log)
// every millisecond from START until the version line shows; nothing when the
// process PID ends without it (a launcher's first stage ends at once: with
// FIRST_STAGE its end is no sign) or after 120 s. ENDED: PID was reaped.
std::optional<Timing> Watch(const std::string& log, const std::string& requests, Clock::time_point start,
                            pid_t pid, bool first_stage, bool* ended) {
  Timing timing;
  bool any_request = false;
  off_t requests_size = SizeOf(requests);
  std::string text;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (const off_t size = SizeOf(requests); size != requests_size) {
      requests_size = size;
      if (!any_request) timing.first_request = Seconds(now - start);
      any_request = true;
      timing.last_request = Seconds(now - start);
    }
    if (!*ended && waitpid(pid, nullptr, WNOHANG) == pid) *ended = true;
    // The dummy opens the log anew: read it again from its start.
    if (SizeOf(log) < static_cast<off_t>(text.size())) text.clear();
    std::ifstream in(log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(text.size()));
    text.append(std::istreambuf_iterator<char>(in), {});
    if (text.find(kVersionLine) != std::string::npos) {
      timing.version_line = Seconds(now - start);
      return timing;
    }
    if (*ended && !first_stage) return std::nullopt;
    if (now - start > std::chrono::seconds(120)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int Main(const Options& options) {
  // A desktop has no TZ; with it unset glibc looks at /etc/localtime.
  ::unsetenv("TZ");
  test_support::TempRegistry registry;
  test_support::PatchSite site;
  const std::size_t mean = static_cast<std::size_t>(options.kib) * 1024;
  for (int i = 0; i < options.files; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "data/d%02d/f%05d.dat", i / 100, i);
    site.AddClientFile(name, Content(i, mean / 2 + (i * 7919u) % mean));
  }
  const std::string requests = site.root() + "/requests.log";
  test_support::NginxServer nginx(site.tree(), "access_log " + requests + ";");
  const std::string output = site.root() + "/run.out";
  const int published = bench_window::RunToEnd(
      {test_support::BuiltProgram("quorvanel-mkpatch"), "--client", site.client(), "--out", site.tree(),
       "--version", test_support::kServerVersion, "--patch-url", nginx.url("/patch"), "--version-url",
       nginx.url("/version/"), "--notice", nginx.url("/notice.html"), "--quiet"},
      site.root(), output);
  if (published != 0) {
    std::fprintf(stderr, "quorvanel-mkpatch failed:\n%s", test_support::ReadFile(output).c_str());
    return 1;
  }
  test_support::WriteFile(fs::path(site.tree()) / "notice.html",
                          "<html><body style='background:#0d1a2b;color:#ddd'><h1>Notice</h1></body></html>");
  // The launcher as installed: without its debug information (the first
  // stage copies the whole file).
  const std::string launcher = site.root() + "/launcher";
  fs::copy_file(test_support::BuiltProgram("launcher"), launcher);
  if (bench_window::RunToEnd({"/usr/bin/objcopy", "--strip-debug", launcher}, site.root(), output) != 0) {
    std::fputs("window_update_bench: objcopy --strip-debug failed\n", stderr);
    return 1;
  }
  const std::string patcher = test_support::BuiltProgram("quorvanel-patch");
  test_support::PrivateXServer x("1024x768x24");
  if (x.display().empty()) {
    std::fputs("window_update_bench: Xvfb did not start\n", stderr);
    return 1;
  }
  const std::vector<std::string> env = {"QUORVANEL_VERSION_URL=" + nginx.url("/version/"),
                                        "DISPLAY=" + x.display(),
                                        "no_proxy=127.0.0.1,localhost",
                                        "http_proxy=",
                                        "https_proxy=",
                                        "GDK_SCALE=1"};
  std::printf("%d files, %.1f MiB, %d rounds, %d jobs; nginx %s, X server %s\n", options.files,
              options.files * (mean * 1.0) / (1024 * 1024), options.repeats, kWindowJobs, nginx.url().c_str(),
              x.display().c_str());

  enum Kind { kLauncher, kPatcher };
  static const char* const kNames[] = {"launcher", "quorvanel-patch"};
  std::vector<Timing> timings[2];
  for (int round = 0; round < options.repeats; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const Kind kind = static_cast<Kind>((round + turn) % 2);
      const fs::path game = site.root() + "/game-" + std::to_string(round) + "-" + std::to_string(kind);
      fs::create_directories(game);
      if (kind == kLauncher) fs::copy_file(launcher, game / "launcher");
      test_support::SetInstalledVersion("0.9");
      ::sync();
      const std::vector<std::string> argv =
          kind == kLauncher
              ? std::vector<std::string>{(game / "launcher").string()}
              : std::vector<std::string>{patcher, "--jobs", std::to_string(kWindowJobs), game.string()};
      const Clock::time_point start = Clock::now();
      const pid_t pid = bench_window::Start(argv, env, game, output);
      bool ended = false;
      const std::optional<Timing> timing =
          Watch(game / "update.log", requests, start, pid, kind == kLauncher, &ended);
      if (kind == kLauncher) bench_window::EndTree(bench_window::RunningFrom(game));
      if (!ended) waitpid(pid, nullptr, 0);
      if (!timing || test_support::InstalledVersion() != test_support::kServerVersion) {
        std::fprintf(stderr, "the %s run did not install the version:\n%s%s", kNames[kind],
                     test_support::ReadFile(output).c_str(),
                     test_support::ReadFile(game / "update.log").c_str());
        return 1;
      }
      timings[kind].push_back(*timing);
    }
    const Timing& l = timings[kLauncher].back();
    const Timing& p = timings[kPatcher].back();
    std::printf(
        "  round %d: launcher %.3f s (requests %.3f .. %.3f s), quorvanel-patch %.3f s (%.3f .. %.3f s)\n",
        round + 1, l.version_line, l.first_request, l.last_request, p.version_line, p.first_request,
        p.last_request);
  }

  auto median = [&](Kind kind, double (*field)(const Timing&)) {
    std::vector<double> values;
    for (const Timing& t : timings[kind]) values.push_back(field(t));
    return Median(values);
  };
  const auto total = [](const Timing& t) { return t.version_line; };
  const auto first = [](const Timing& t) { return t.first_request; };
  const auto phase = [](const Timing& t) { return t.last_request - t.first_request; };
  const auto tail = [](const Timing& t) { return t.version_line - t.last_request; };
  std::printf("full update of %d files, median of %d, seconds from start:\n", options.files, options.repeats);
  std::printf("  %-16s %10s %14s %20s %22s\n", "", "version line", "first request", "first to last request",
              "last request to line");
  for (Kind kind : {kLauncher, kPatcher}) {
    std::printf("  %-16s %10.3f %14.3f %20.3f %22.3f\n", kNames[kind], median(kind, total),
                median(kind, first), median(kind, phase), median(kind, tail));
  }
  const double ratio = median(kLauncher, total) / median(kPatcher, total);
  std::printf("  launcher / quorvanel-patch %.2f  (goal <= 1.05) %s; requests phase %.2f\n", ratio,
              ratio <= 1.05 ? "met" : "NOT MET", median(kLauncher, phase) / median(kPatcher, phase));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    const int value = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
    if (name == "--files" && value > 0) {
      options.files = value;
    } else if (name == "--kib" && value > 0) {
      options.kib = value;
    } else if (name == "--repeats" && value > 0) {
      options.repeats = value;
    } else {
      std::fputs("usage: window_update_bench [--files N] [--kib K] [--repeats R]\n", stderr);
      return 2;
    }
  }
  return Main(options);
}
