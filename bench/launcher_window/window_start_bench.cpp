// Start to the first painted frame with the background: the launcher as a
// player starts it (the first stage copies itself and starts its dummy,
// which shows the window), once as built and once stripped of its debug
// information as `cmake --install --strip` installs it (the first stage
// copies the whole program file), and, for reference, its dummy started
// directly; against bare_picture_window (a GTK window that paints the same
// picture), alternating in one run on a private X server. The frame counts
// as painted when two pixels of the background show at their place on the
// screen, polled every millisecond. Once the launcher's window is up, the
// memory of the launcher and of the web processes it started (RSS and PSS)
// is read. The launcher talks to a patch site whose version it already has,
// so its start-up run ends at once with no box, and shows the site's notice
// page.
// The goal: the stripped launcher within 1.5 times the bare window (median
// of REPEATS).
//   window_start_bench [--repeats R]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/launcher_window/bench_processes.h"
#include "launcher/res/resources.h"
#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench_window::EndTree;
using bench_window::Median;
using bench_window::RunningFrom;
using bench_window::Start;
using bench_window::Tree;

struct Probe {
  int x, y;            // screen pixels (window at 0, 0; client at 3, 3)
  unsigned long rgb;   // 0xRRGGBB
};

bool Near(unsigned long a, unsigned long b) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
    if (d > 3 || d < -3) return false;
  }
  return true;
}

bool Showing(Display* display, const std::vector<Probe>& probes) {
  for (const Probe& probe : probes) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), probe.x, probe.y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    if (!Near(pixel, probe.rgb)) return false;
  }
  return true;
}

// Seconds from START until the probes show, polled every millisecond; -1
// after 60 s.
double WaitForFrame(Display* display, const std::vector<Probe>& probes, Clock::time_point start) {
  while (!Showing(display, probes)) {
    if (Clock::now() - start > std::chrono::seconds(60)) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Parent of each process, and its program's base name.
struct ProcessInfo {
  pid_t parent = 0;
  std::string name;
};
std::map<pid_t, ProcessInfo> Processes() {
  std::map<pid_t, ProcessInfo> all;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    ProcessInfo info;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) info.name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("PPid:", 0) == 0) info.parent = std::stoi(line.substr(5));
    }
    all[std::stoi(pid)] = info;
  }
  return all;
}

long KiB(const std::string& file, const std::string& field) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  }
  return 0;
}

struct Memory {
  long rss_kib = 0, pss_kib = 0;
  std::string detail;
};
Memory MemoryOf(pid_t root) {
  Memory memory;
  const std::map<pid_t, ProcessInfo> all = Processes();
  std::ostringstream detail;
  for (pid_t pid : Tree(root)) {
    const std::string base = "/proc/" + std::to_string(pid);
    const long rss = KiB(base + "/status", "VmRSS:");
    const long pss = KiB(base + "/smaps_rollup", "Pss:");
    memory.rss_kib += rss;
    memory.pss_kib += pss;
    const auto found = all.find(pid);
    detail << "    " << (found != all.end() ? found->second.name : "?") << ": RSS " << rss / 1024 << " MiB, PSS "
           << pss / 1024 << " MiB\n";
  }
  memory.detail = detail.str();
  return memory;
}

int Main(int repeats) {
  test_support::TempRegistry registry;
  test_support::PatchSite site;
  site.AddClientFile("readme.txt", "Welcome\n");
  // A notice page, so that the web processes are there when memory is read.
  site.server().set_reply("/notice.html",
                          {.body = "<html><body style='background:#0d1a2b;color:#ddd'><h1>Notice</h1></body></html>",
                           .content_type = "text/html"});
  site.Publish(test_support::kServerVersion, {"--notice", site.server().url("/notice.html")});
  test_support::SetInstalledVersion(test_support::kServerVersion);
  test_support::PrivateXServer x("1024x768x24");
  Display* display = x.display().empty() ? nullptr : XOpenDisplay(x.display().c_str());
  if (display == nullptr) {
    std::fputs("window_start_bench: no X server\n", stderr);
    return 1;
  }

  // The background as both windows paint it, and two pixels of it to watch.
  const auto jpeg = launcher::res::Find("JPG", 240);
  const std::string picture = site.root() + "/background.jpg";
  std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                  static_cast<std::streamsize>(jpeg.size()));
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(picture.c_str(), nullptr);
  if (pixbuf == nullptr) return 1;
  auto pixel_at = [&](int column, int row) {
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + row * gdk_pixbuf_get_rowstride(pixbuf) +
                      column * gdk_pixbuf_get_n_channels(pixbuf);
    return static_cast<unsigned long>(p[0]) << 16 | p[1] << 8 | p[2];
  };
  const std::vector<Probe> probes = {{3 + 40, 3 + 510, pixel_at(40, 510)}, {3 + 300, 3 + 470, pixel_at(300, 470)}};
  for (const Probe& probe : probes) {
    if (probe.rgb == 0) {
      std::fputs("window_start_bench: a probe pixel is black like the empty screen\n", stderr);
      return 1;
    }
  }

  const std::string launcher = test_support::BuiltProgram("launcher");
  const std::string bare = test_support::BuiltProgram("bare_picture_window");
  const std::vector<std::string> env = {"DISPLAY=" + x.display(), "QUORVANEL_VERSION_URL=" + site.version_url(),
                                        "no_proxy=127.0.0.1,localhost", "http_proxy=", "https_proxy=",
                                        "GDK_SCALE=1"};
  const std::string output = site.root() + "/start.out";
  // The launcher as built (its debug information makes the first stage's
  // copy 9 MB), as `cmake --install --strip` installs it, and its dummy alone.
  enum Variant { kAsBuilt, kStripped, kDummy };
  std::vector<double> times[3], yardstick;
  Memory launcher_memory, bare_memory;
  for (int round = 0; round < repeats; ++round) {
    // A folder each.
    for (Variant variant : {kAsBuilt, kStripped, kDummy}) {
      const bool direct = variant == kDummy;
      const fs::path folder = site.root() + "/start" + std::to_string(round) + "-" + std::to_string(variant);
      fs::create_directories(folder);
      const std::string name = "qlbench" + std::to_string(getpid()) + (direct ? ".dmy" : "");
      fs::copy_file(launcher, folder / name);
      if (variant == kStripped) {
        const pid_t strip = Start({"/usr/bin/objcopy", "--strip-debug", (folder / name).string()}, {}, folder, output);
        int status = 0;
        if (waitpid(strip, &status, 0) != strip || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          std::fputs("window_start_bench: objcopy --strip-debug failed\n", stderr);
          return 1;
        }
      }
      const auto start = Clock::now();
      const pid_t pid = Start({(folder / name).string()}, env, folder, output);
      const double seconds = WaitForFrame(display, probes, start);
      if (seconds < 0) {
        std::fprintf(stderr, "the launcher's window never showed:\n%s",
                     test_support::ReadFile(output).c_str());
        return 1;
      }
      times[variant].push_back(seconds);
      if (direct && round == repeats - 1) {  // the last dummy's
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the web processes settle
        launcher_memory = MemoryOf(pid);
      }
      waitpid(pid, nullptr, direct ? WNOHANG : 0);
      const pid_t running = RunningFrom(folder);
      EndTree(direct ? pid : running);
      while (Showing(display, probes)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto start = Clock::now();
    const pid_t pid = Start({bare, picture}, env, site.root(), output);
    const double seconds = WaitForFrame(display, probes, start);
    if (seconds < 0) return 1;
    yardstick.push_back(seconds);
    if (round == repeats - 1) bare_memory = MemoryOf(pid);
    EndTree(pid);
    waitpid(pid, nullptr, 0);
    while (Showing(display, probes)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("  round %d: launcher %.3f s (stripped %.3f s, its dummy alone %.3f s), bare window %.3f s\n",
                round + 1, times[kAsBuilt].back(), times[kStripped].back(), times[kDummy].back(), seconds);
  }
  const double built = Median(times[kAsBuilt]), stripped = Median(times[kStripped]);
  const double direct = Median(times[kDummy]), theirs = Median(yardstick);
  std::printf("start to the first painted frame with the background, median of %d:\n", repeats);
  std::printf("  launcher as built %.3f s, stripped as installed %.3f s, its dummy alone %.3f s; bare GTK window "
              "%.3f s\n",
              built, stripped, direct, theirs);
  std::printf("  launcher (stripped, first stage + dummy) / bare window %.2f  (goal <= 1.50) %s\n", stripped / theirs,
              stripped / theirs <= 1.5 ? "met" : "NOT MET");
  std::printf("  launcher as built / bare window %.2f, dummy alone / bare window %.2f  (for reference)\n",
              built / theirs, direct / theirs);
  std::printf("memory of the launcher with its web processes: RSS %.0f MiB, PSS %.0f MiB\n%s",
              launcher_memory.rss_kib / 1024.0, launcher_memory.pss_kib / 1024.0, launcher_memory.detail.c_str());
  std::printf("memory of the bare window: RSS %.0f MiB, PSS %.0f MiB\n", bare_memory.rss_kib / 1024.0,
              bare_memory.pss_kib / 1024.0);
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 7;
  if (argc == 3 && std::strcmp(argv[1], "--repeats") == 0) {
    repeats = std::max(1, std::atoi(argv[2]));
  } else if (argc != 1) {
    std::fputs("usage: window_start_bench [--repeats R]\n", stderr);
    return 2;
  }
  return Main(repeats);
}
