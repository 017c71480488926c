// quorvanel-patch: the launcher's update runs without a window.
//
// Runs the start-up run (or the check-files run) on a game folder that plays
// the launcher's folder: the working folder of the run, "update.log" beside
// it, the same registry store (QUORVANEL_REGISTRY) and version address
// (QUORVANEL_VERSION_URL or the built-in one, unless --version-url is
// given). The run works on a worker thread; the main thread is its window.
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
#include <string_view>
#include <thread>

#include "launcher/app/update_log.h"
#include "launcher/app/version_url.h"
#include "launcher/patch/folder_lock.h"
#include "launcher/patch/manifest_check.h"
#include "launcher/patch/update.h"
#include "launcher/patch/update_run.h"
#include "tools/patch/terminal_window.h"

namespace {

constexpr int kExitCurrent = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRestart = 3;
constexpr std::size_t kGameDirSize = 260;  // the launcher's folder text

constexpr const char* kUsage =
    R"(Usage: quorvanel-patch [--check-files] [--version-url URL] [--trust-key FILE] [--channel NAME]
                       [--jobs N] [GAME_DIR]

Brings the game folder GAME_DIR (default: the current folder) to the state of
the patch server, as the launcher does when it starts, without its window. The
folder plays the launcher's folder: the run works in it, writes "update.log"
there, and keeps the installed version in the registry store that
QUORVANEL_REGISTRY names (else the user's own store).

The start-up run fetches the version file and stops when the installed version
is the server's; otherwise it chooses a patch server, compares the server's
file list with the folder and fetches every missing or changed file.

  --check-files      compare every file whatever the versions say (the
                     launcher's CHECK FILES button)
  --version-url URL  the patch server's version address, ending in "/"
                     (default: $QUORVANEL_VERSION_URL, else the built-in one)
  --trust-key FILE   check the tree's signed manifest with this minisign
                     public key (minisign -G writes it), instead of the key
                     built in; nothing is deleted or installed unless the
                     manifest is signed by it, current and not older than
                     the last one installed, and every archive matches it
  --channel NAME     take only trees of this channel (quorvanel-mkpatch
                     --channel), instead of the one built in (none: trees
                     built without a channel)
  --jobs N           fetch up to N archives at once over N connections
                     (1 to 32; default 1); they are still checked and
                     unpacked one at a time in the list's order, with the
                     same log, retries and results as one at a time
  --help             this text

On a terminal it shows the status lines and a per-file and a total progress
bar with the transfer speed; otherwise plain lines. The launcher's message
boxes become lines on standard error.

One update of a folder runs at a time: a run started while another (of this
program or of the launcher) updates the folder says so, with that process's
id, and exits with 1.

Exit status: 0 the folder is current or was updated; 3 the splash program was
updated and the run must be started again ("Quorvanel Launcher is updated.
Please try again."); 1 the update failed or another update of the folder is
running; 2 bad usage.
)";

struct Options {
  bool check_files = false;
  bool has_version_url = false;
  std::string version_url;
  std::string game_dir = ".";
  std::string trust_key;  // empty: the built-in key, if any
  std::optional<std::string> channel;  // none: the built-in one
  int jobs = 1;
};

constexpr int kMaxJobs = 32;

// The number of --jobs: 1 to kMaxJobs; false for anything else.
bool ParseJobs(const std::string& text, int& jobs) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  jobs = std::stoi(text);
  return jobs >= 1 && jobs <= kMaxJobs;
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "quorvanel-patch: %s\nTry 'quorvanel-patch --help'.\n", problem.c_str());
  return kExitUsage;
}

// What is wrong with a version address, empty when it is usable: an http or
// https address with a host, ending in "/" since the runs append "version"
// and "dellist" to it. Checked here so that a typing error is not reported
// later as a server that cannot be reached.
std::string VersionUrlProblem(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("http://")) {
    rest = url.substr(std::strlen("http://"));
  } else if (url.starts_with("https://")) {
    rest = url.substr(std::strlen("https://"));
  } else {
    return "must begin with \"http://\" or \"https://\"";
  }
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return "holds a blank or a control character";
  }
  // Host and optional port, the host possibly a bracketed IPv6 address.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return "holds a user name; give host[:port] only";
  const std::size_t host_end = authority.starts_with('[') ? authority.find(']') + 1 : authority.find(':');
  const std::string_view host = authority.substr(0, host_end);
  if (host.empty() || host == "[]" || host_end == 0) return "has no host";
  if (host_end < authority.size()) {
    const std::string_view port = authority.substr(host_end);
    if (port.size() < 2 || port.size() > 6 || port[0] != ':' ||
        port.find_first_not_of("0123456789", 1) != std::string_view::npos) {
      return "has a bad port number";
    }
  }
  if (!url.ends_with('/')) return "must end with \"/\" (the run appends \"version\" to it)";
  return {};
}

// -1 when the options are good, else the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  bool has_dir = false;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_end && arg == "--help") {
      std::fputs(kUsage, stdout);
      return kExitCurrent;
    }
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && arg == "--check-files") {
      options.check_files = true;
    } else if (!options_end && arg == "--version-url") {
      if (i + 1 >= argc) return Usage("--version-url needs an address");
      options.version_url = argv[++i];
      options.has_version_url = true;
    } else if (!options_end && arg.rfind("--version-url=", 0) == 0) {
      options.version_url = arg.substr(std::strlen("--version-url="));
      options.has_version_url = true;
    } else if (!options_end && arg == "--trust-key") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage("--trust-key needs a public key file");
      options.trust_key = argv[++i];
    } else if (!options_end && arg.rfind("--trust-key=", 0) == 0) {
      options.trust_key = arg.substr(std::strlen("--trust-key="));
      if (options.trust_key.empty()) return Usage("--trust-key needs a public key file");
    } else if (!options_end && (arg == "--channel" || arg.rfind("--channel=", 0) == 0)) {
      if (arg == "--channel" && i + 1 >= argc) return Usage("--channel needs a name");
      options.channel = arg == "--channel" ? argv[++i] : arg.substr(std::strlen("--channel="));
      if (const std::string why = ManifestChannelProblem(*options.channel); !why.empty()) {
        return Usage("--channel \"" + *options.channel + "\" " + why);
      }
    } else if (!options_end && (arg == "--jobs" || arg.rfind("--jobs=", 0) == 0)) {
      std::string count;
      if (arg == "--jobs") {
        if (i + 1 >= argc) return Usage("--jobs needs a number");
        count = argv[++i];
      } else {
        count = arg.substr(std::strlen("--jobs="));
      }
      if (!ParseJobs(count, options.jobs)) {
        return Usage("--jobs \"" + count + "\" is not a number from 1 to " + std::to_string(kMaxJobs));
      }
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (has_dir) {
      return Usage("only one GAME_DIR");
    } else {
      options.game_dir = arg;
      has_dir = true;
    }
  }
  if (options.has_version_url && options.version_url.empty()) return Usage("--version-url is empty");
  if (options.version_url.size() >= kVersionUrlSize) {
    return Usage("--version-url is longer than " + std::to_string(kVersionUrlSize - 1) + " bytes");
  }
  if (options.has_version_url) {
    if (const std::string why = VersionUrlProblem(options.version_url); !why.empty()) {
      return Usage("--version-url \"" + options.version_url + "\" " + why);
    }
  }
  return -1;
}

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
  Options options;
  if (const int status = ParseOptions(argc, argv, options); status >= 0) return status;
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
  update.m_TrustedKey = trusted_key;
  if (options.channel) update.m_Channel = *options.channel;
  update.m_Net.SetParallel(options.jobs);
  TerminalWindow window(folder, stdout, stderr, terminal, terminal ? TerminalWidth() : 80);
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

  if (update.m_nState == STATE_READY) return kExitCurrent;
  for (const std::string& text : window.box_texts()) {
    if (text == kLauncherUpdatedText) return kExitRestart;
  }
  return kExitFailed;
}
