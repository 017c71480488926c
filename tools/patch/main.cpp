// quorvanel-patch: the launcher's update runs without a window.
//
// Runs the start-up run (or the check-files run) on a game folder that plays
// the launcher's folder: the working folder of the run, "update.log" beside
// it, the same registry store (QUORVANEL_REGISTRY) and version address
// (QUORVANEL_VERSION_URL or the built-in one, unless --version-url is
// given). The run works on a worker thread; the main thread is its window.
// Options: options.h; the closing line: run_summary.h.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "launcher/app/update_log.h"
#include "launcher/app/version_url.h"
#include "launcher/patch/folder_lock.h"
#include "launcher/patch/manifest_check.h"
#include "launcher/patch/update.h"
#include "launcher/patch/update_run.h"
#include "tools/patch/options.h"
#include "tools/patch/run_summary.h"
#include "tools/patch/terminal_window.h"

namespace {

using patch_tool::kExitUsage;
using patch_tool::Usage;

constexpr int kExitCurrent = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRestart = 3;
constexpr std::size_t kGameDirSize = 260;  // the launcher's folder text

// The game folder as the launcher knows its own: absolute, without a
// trailing separator, shorter than 260 bytes. Empty when unusable.
std::string LauncherFolder(const std::string& game_dir) {
  char resolved[PATH_MAX];
  if (::realpath(game_dir.c_str(), resolved) == nullptr) {
    std::fprintf(stderr, "quorvanel-patch: %s: %s\n", game_dir.c_str(), std::strerror(errno));
    return {};
  }
  std::string folder = resolved;
  if (folder == "/") {
    std::fprintf(stderr, "quorvanel-patch: the root folder cannot be a game folder\n");
    return {};
  }
  if (folder.size() >= kGameDirSize) {
    std::fprintf(stderr, "quorvanel-patch: %s: the launcher's folder must be shorter than %zu bytes\n",
                 folder.c_str(), kGameDirSize);
    return {};
  }
  if (::chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "quorvanel-patch: %s: %s\n", folder.c_str(), std::strerror(errno));
    return {};
  }
  return folder;
}

int TerminalWidth() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

int main(int argc, char** argv) {
  patch_tool::Options options;
  if (const int status = patch_tool::ParseOptions(argc, argv, options); status >= 0) return status;
  // Read before the game folder becomes the current one: a relative path
  // means what it means where the command was given.
  std::optional<MinisignPublicKey> trusted_key = BuiltInTrustedKey();
  if (!options.trust_key.empty()) {
    MinisignPublicKey key;
    std::string error;
    if (!LoadTrustedKey(options.trust_key.c_str(), key, error)) return Usage("--trust-key: " + error);
    trusted_key = key;
  }
  const std::string folder = LauncherFolder(options.game_dir);
  if (folder.empty()) return kExitUsage;
  // Taken before the log is opened, which replaces it: a second run of the
  // folder leaves the first one's log alone.
  auto lock = std::make_unique<FolderLock>(folder);
  if (lock->state() == FolderLock::State::kBusy) {
    std::fprintf(stderr, "quorvanel-patch: %s: %s\n", folder.c_str(),
                 FolderBusyText(lock->holder_pid()).c_str());
    return kExitFailed;
  }

  const std::string log_path = folder + "/update.log";
  if (!OpenUpdateLogAt(log_path.c_str())) {
    std::fprintf(stderr, "quorvanel-patch: %s: %s (the run goes on without its log)\n", log_path.c_str(),
                 std::strerror(errno));
  }
  LoadVersionUrl();
  if (options.has_version_url) {
    std::snprintf(g_szVersionUrl, sizeof g_szVersionUrl, "%s", options.version_url.c_str());
  }

  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  cQuorvanelUpdate update;
  update.m_pFolderLock = std::move(lock);
  update.m_Verification.set_trusted_key(trusted_key);
  if (options.channel) update.m_Verification.set_channel(*options.channel);
  update.m_Net.SetParallel(options.jobs);
  TerminalWindow window(folder, stdout, stderr, terminal, terminal ? TerminalWidth() : 80);
  window.SetVerbosity(options.verbosity);
  std::thread worker([&] {
    if (options.check_files) {
      CheckFilesThreadProc(window, update);
    } else {
      UpdateThreadProc(window, update);
    }
    window.Quit();
  });
  window.Run();
  worker.join();
  CloseUpdateLog();

  int status = kExitFailed;
  if (update.m_nState == STATE_READY) status = kExitCurrent;
  for (const std::string& text : window.box_texts()) {
    if (status == kExitFailed && text == kLauncherUpdatedText) status = kExitRestart;
  }
  using patch_tool::RunEnd;
  const RunEnd end = status == kExitCurrent   ? RunEnd::kCurrent
                     : status == kExitRestart ? RunEnd::kRestart
                                              : RunEnd::kFailed;
  std::printf("%s\n", patch_tool::ClosingLine(end, window.download_totals()).c_str());
  return status;
}
