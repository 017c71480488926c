// Whole-process comparison: the settings program against a minimal GLFW +
// Dear ImGui program with one empty window, in turn on one private X server.
// Prints for each the median time from start to the first presented frame
// and the CPU time per frame, and the ratios (settings / minimal).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"

namespace {

namespace fs = std::filesystem;
// Odd, so that the median is one real run: of seven sorted values median takes index 3, with three
// on either side.
constexpr int kRounds = 7;

struct Sample {
  double first_frame_ms;
  double cpu_us_per_frame;
};

// The monotonic clock is shared by the processes of a machine and is not set back, so a start time
// taken here can be compared with a reading taken inside the child.
long long monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool run_once(const test_support::PrivateXServer& x, const fs::path& program, const fs::path& probe,
              const fs::path& folder, Sample& sample) {
  const fs::path out = folder / "probe.out";
  // A result left by the run before would otherwise be read as this one's if the program ended
  // without writing any.
  fs::remove(out);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(folder);  // the settings program works in the current folder
  // The start time is read while the arguments are built, so creating and loading the process
  // count towards the first frame. LP_NUM_THREADS holds Mesa's software renderer to one thread,
  // which keeps the CPU figures comparable.
  const test_support::Child child = test_support::Spawn(
      {program.string()}, {{"DISPLAY", x.display()},
                           {"LP_NUM_THREADS", "1"},
                           {"LD_PRELOAD", probe.string()},
                           {"QUORVANEL_PROBE_OUT", out.string()},
                           {"QUORVANEL_PROBE_START_NS", std::to_string(monotonic_ns())}},
      (folder / "program.out").string());
  // The working folder belongs to the whole benchmark process, so it is put back straight after
  // the start.
  fs::current_path(old_cwd);
  const int rc = test_support::Wait(child, std::chrono::seconds(60));
  std::ifstream in(out);
  // A run counts only if it exits with 0 and the file holds both numbers, milliseconds first and
  // microseconds second.
  if (rc != 0 || !(in >> sample.first_frame_ms >> sample.cpu_us_per_frame)) {
    std::ifstream output(folder / "program.out");
    std::fprintf(stderr, "%s: exit code %d, no measurement\n%s", program.c_str(), rc,
                 std::string(std::istreambuf_iterator<char>(output), {}).c_str());
    return false;
  }
  return true;
}

// Takes a copy because sorting reorders it. VALUES must not be empty; with an even count the upper
// of the two middle values is returned.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  // The programs are looked for beside this executable, by absolute path: run_once changes the
  // folder before it starts them.
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path probe = bin / "settings_frame_probe.so";
  const fs::path settings = bin / "quorvanel_settings";
  const fs::path minimal = bin / "minimal_imgui_window";
  test_support::PrivateXServer x("1920x1080x24");
  if (x.display().empty()) {
    std::fputs("settings_startup_bench: Xvfb did not start\n", stderr);
    return 1;
  }
  test_support::TempRegistry registry;
  const test_support::TempDir work("quorvanel-bench");
  const fs::path folder = work.path();
  // A game folder as the settings program finds it: with its configuration file.
  std::ofstream(folder / "vasmir.toml")
      << "[graphics]\nfps_limit = 60\n\n[qol_fixes]\ndisable_shadow_overlay = false\nsave_last_password = false";

  // Index 0 is the settings program and 1 the minimal one, in the same order as programs below.
  std::vector<double> first[2], cpu[2];
  const fs::path programs[2] = {settings, minimal};
  for (int round = 0; round < kRounds; ++round) {
    // Taking turns within a round spreads a slow change in the machine's load over both programs
    // instead of charging it to one.
    for (int p = 0; p < 2; ++p) {
      Sample s{};
      // One failed run ends the benchmark, so printed medians rest on kRounds samples for each
      // program.
      if (!run_once(x, programs[p], probe, folder, s)) return 1;
      first[p].push_back(s.first_frame_ms);
      cpu[p].push_back(s.cpu_us_per_frame);
    }
  }

  std::printf("%-22s %18s %18s\n", "", "first frame (ms)", "CPU per frame (us)");
  std::printf("%-22s %18.1f %18.1f\n", "quorvanel_settings", median(first[0]), median(cpu[0]));
  std::printf("%-22s %18.1f %18.1f\n", "minimal_imgui_window", median(first[1]), median(cpu[1]));
  std::printf("ratio start-up %.2f, ratio CPU per frame %.2f (medians of %d runs each; target within 1.5)\n",
              median(first[0]) / median(first[1]), median(cpu[0]) / median(cpu[1]), kRounds);
  return 0;
}
