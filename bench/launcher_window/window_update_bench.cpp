// The same full update through the launcher's window and through the headless
// quorvanel-patch, in one run, alternating: a client of FILES files (about KIB
// KiB each, game-like data) published by the real quorvanel-mkpatch and
// served by the test HTTP server on 127.0.0.1; each round empties the game
// folder and resets the installed version first.
//   window    this program again, in a child process on a private X server:
//             the real main window (GTK, skin, notice browser, adapter check)
//             runs the launcher's start-up run on its worker; timed from the
//             run's start until the window has handled everything the run
//             sent it.
//   patcher   the built quorvanel-patch as a process, timed from start to end.
// The goal: the window within 1.1 times the patcher (median of REPEATS).
//   window_update_bench [--files N] [--kib K] [--repeats R]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/app/update_log.h"
#include "launcher/app/version_url.h"
#include "launcher/patch/update_run.h"
#include "launcher/ui/dialog/gtk_dialog_window.h"
#include "launcher/ui/dialog/launcher_dlg.h"
#include "platform/msgbox/msgbox.h"
#include "platform/ui_queue/glib_queue.h"
#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/update_runs/patch_site.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  int files = 2000;
  int kib = 24;
  int repeats = 5;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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

// Runs ARGV with ENV added; its exit status and wall time.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& output,
        double* seconds) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> envp, args;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);  // nothing buffered here is written twice
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(output.c_str(), "w", stdout) == nullptr || std::freopen(output.c_str(), "a", stderr) == nullptr) {
      _exit(126);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (seconds != nullptr) *seconds = Seconds(Clock::now() - start);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child: one start-up run through the real window; prints its seconds.
int WindowRun(const char* game_dir) {
  LoadVersionUrl();  // QUORVANEL_VERSION_URL
  OpenUpdateLogAt((std::string(game_dir) + "/update.log").c_str());
  if (!platform::msgbox::initialize_gtk()) {
    std::fputs("window_update_bench: no display\n", stderr);
    return 1;
  }
  auto* queue = new platform::ui_queue::GlibQueue();
  auto* window = new GtkDialogWindow();
  auto* dialog = new CLauncherDlg(*window, *queue, game_dir, "");
  Clock::time_point started, handled;
  dialog->m_startupRun = [&](UpdateRunWindow& w, cQuorvanelUpdate& update) {
    started = Clock::now();
    UpdateThreadProc(w, update);
    // Handled once the window has drained what the run queued before.
    queue->Invoke([] {});
    handled = Clock::now();
    w.Post(win32::WM_CLOSE, 0, 0);
  };
  window->RunModal(*dialog);
  const bool ready = dialog->m_update.m_nState.load() == STATE_READY;
  std::printf("%.6f\n", Seconds(handled - started));
  std::fflush(stdout);
  CloseUpdateLog();
  _exit(ready ? 0 : 1);  // nothing of the window is torn down: the process ends
}

int Main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--files") options.files = value;
    else if (name == "--kib") options.kib = value;
    else if (name == "--repeats") options.repeats = value;
    else {
      std::fprintf(stderr, "usage: window_update_bench [--files N] [--kib K] [--repeats R]\n");
      return 2;
    }
  }

  test_support::TempRegistry registry;
  quorvanel::testing::PatchSite site;
  test_support::PrivateXServer x("1024x768x24");
  if (x.display().empty()) {
    std::fputs("window_update_bench: Xvfb did not start\n", stderr);
    return 1;
  }
  const std::size_t mean = static_cast<std::size_t>(options.kib) * 1024;
  for (int i = 0; i < options.files; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "data/d%02d/f%05d.dat", i / 100, i);
    site.AddClientFile(name, Content(i, mean / 2 + (i * 7919u) % mean));
  }
  site.Publish();
  const std::string game = site.game();
  const std::string self = fs::canonical("/proc/self/exe");
  const std::string patcher = quorvanel::testing::BuiltProgram("quorvanel-patch");
  const std::string output = site.root() + "/run.out";
  const std::vector<std::string> env = {"QUORVANEL_VERSION_URL=" + site.version_url(), "DISPLAY=" + x.display(),
                                        "no_proxy=127.0.0.1,localhost", "http_proxy=", "https_proxy=",
                                        "GDK_SCALE=1", "LP_NUM_THREADS=1"};
  auto prepare = [&] {
    fs::remove_all(game);
    fs::create_directories(game);
    quorvanel::testing::SetInstalledVersion("0.9");
    ::sync();
  };
  std::printf("%d files, %.1f MiB, %d rounds; X server %s\n", options.files,
              options.files * (mean * 1.0) / (1024 * 1024), options.repeats, x.display().c_str());

  std::vector<double> window_seconds, patcher_seconds;
  for (int round = 0; round < options.repeats; ++round) {
    prepare();
    double whole = 0;
    if (Run({self, "--window-run", game}, env, output, &whole) != 0) {
      std::fprintf(stderr, "the window run failed:\n%s", test_support::ReadFile(output).c_str());
      return 1;
    }
    std::ifstream in(output);
    double run = 0;
    in >> run;
    window_seconds.push_back(run);
    if (quorvanel::testing::InstalledVersion() != quorvanel::testing::kServerVersion) {
      std::fputs("the window run did not install the version\n", stderr);
      return 1;
    }

    prepare();
    double seconds = 0;
    if (Run({patcher, game}, env, output, &seconds) != 0) {
      std::fprintf(stderr, "quorvanel-patch failed:\n%s", test_support::ReadFile(output).c_str());
      return 1;
    }
    patcher_seconds.push_back(seconds);
    std::printf("  round %d: window %.3f s (its process %.3f s), quorvanel-patch %.3f s\n", round + 1, run, whole,
                seconds);
  }
  const double window = Median(window_seconds), headless = Median(patcher_seconds);
  const double ratio = window / headless;
  std::printf("full update of %d files, median of %d:\n  window %.3f s, quorvanel-patch %.3f s\n", options.files,
              options.repeats, window, headless);
  std::printf("  window / quorvanel-patch %.2f  (goal <= 1.10) %s\n", ratio, ratio <= 1.10 ? "met" : "NOT MET");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--window-run") == 0) return WindowRun(argv[2]);
  return Main(argc, argv);
}
