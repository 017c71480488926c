/*
 * Turns the command line into an Options value with one getopt_long scan, then checks what needs
 * the finished scan. An answer of -1 lets the run go on; help and version answer 0, and a problem
 * goes through Usage, which prints it and answers 2. Key file, channel and job count are checked
 * as they are met, while the version address is checked afterwards, when a later --version-url has
 * replaced an earlier one. Options may be partly filled when a status is returned, so its values
 * count only after -1.
 */
#include "tools/patch/options.h"

#include <getopt.h>

#include <cstdio>

#include "launcher/app/version_url.h"
#include "launcher/patch/manifest.h"
#include "launcher/patch/patch_address.h"
#include "quorvanel_version.h"

namespace patch_tool {

namespace {

// This is a printf format: its single %s takes the built-in version address, so a percent sign
// added to the text must be written twice.
constexpr const char* kUsage =
    R"usage(Usage: quorvanel-patch [--check-files] [--version-url URL] [--trust-key FILE] [--channel NAME]
                       [--jobs N] [--quiet | --verbose] [GAME_DIR]
       quorvanel-patch --help | --version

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
                     and check and unpack them on up to N cores (1 to 32;
                     default 1); they are still applied in the list's
                     order, with the same log, retries and results as one
                     at a time
  -q, --quiet        only errors and the closing line
  -v, --verbose      every status line, and on a terminal a line for every
                     archive done as well as the progress line
  -h, --help         this text
      --version      the program's version

On a terminal it shows the status lines and a per-file and a total progress
bar with the transfer speed; otherwise plain lines. The launcher's message
boxes become lines on standard error. The run ends with one line: what was
fetched, how much and how fast ("Fetched 7 archives, 120.4 MB in 14.2 s
(8.5 MB/s)"), that the client is current, or that the update failed.

One update of a folder runs at a time: a run started while another (of this
program or of the launcher) updates the folder says so, with that process's
id, and exits with 1.

Environment:
  QUORVANEL_VERSION_URL  the patch server's version address, instead of the
                         built-in %s
  QUORVANEL_REGISTRY     the registry store file, instead of
                         $XDG_DATA_HOME/quorvanel/registry.sqlite3 (HOME:
                         ~/.local/share/quorvanel/registry.sqlite3)
  QUORVANEL_CA_FILE      a PEM file of the certificate authorities trusted
                         for HTTPS, instead of the system's
  http_proxy, https_proxy (HTTPS_PROXY), all_proxy (ALL_PROXY), no_proxy
  (NO_PROXY)             the proxies for the patch servers' addresses, and
                         the hosts reached without one
  TZ                     the time zone of the file times written
  QUORVANEL_TEST_HTTP_TIMEOUT_MS
                         for tests only: every time bound of the transfers,
                         in milliseconds, instead of 30000

Exit status: 0 the folder is current or was updated; 3 the splash program was
updated and the run must be started again ("Quorvanel Launcher is updated.
Please try again."); 1 the update failed or another update of the folder is
running; 2 bad usage.
)usage";

// Long-only options start at 256, above the value of a single byte, so they cannot collide with a
// short option's letter. Quiet, verbose and help use their letters as codes, which brings "-q" and
// "--quiet" to the same case.
enum Option : int {
  kCheckFiles = 256,
  kVersionUrl,
  kTrustKey,
  kChannel,
  kJobs,
  kVersion,
  kQuiet = 'q',
  kVerbose = 'v',
  kHelp = 'h',
};

// The null flag pointers make getopt_long return the last field as its code. The all-zero entry
// ends the table, and a new option must go above it.
constexpr option kOptions[] = {
    {"check-files", no_argument, nullptr, kCheckFiles},
    {"version-url", required_argument, nullptr, kVersionUrl},
    {"trust-key", required_argument, nullptr, kTrustKey},
    {"channel", required_argument, nullptr, kChannel},
    {"jobs", required_argument, nullptr, kJobs},
    {"quiet", no_argument, nullptr, kQuiet},
    {"verbose", no_argument, nullptr, kVerbose},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// What an option without its value lacks.
std::string MissingValue(int code) {
  // An option added with a required value needs its own case here, or the user sees only the
  // general text.
  switch (code) {
    case kVersionUrl:
      return "--version-url needs an address";
    case kTrustKey:
      return "--trust-key needs a public key file";
    case kChannel:
      return "--channel needs a name";
    case kJobs:
      return "--jobs needs a number";
    default:
      return "an option needs a value";
  }
}

// The null name test keeps the table's closing entry out of the string concatenation.
std::string OptionName(int code) {
  for (const option& o : kOptions) {
    if (o.name != nullptr && o.val == code) return std::string("--") + o.name;
  }
  return "-" + std::string(1, static_cast<char>(code));
}

// The number of --jobs: 1 to kMaxJobs; false for anything else.
bool ParseJobs(const std::string& text, int& jobs) {
  // Two characters at most and digits only, so std::stoi can neither throw nor overflow. Signs and
  // spaces are refused, and so is "032" for its length, while "07" passes as 7.
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  jobs = std::stoi(text);
  // "00" and "40" get past the text check and fail here. JOBS has been written by then, so its
  // value means something only when the answer is true.
  return jobs >= 1 && jobs <= kMaxJobs;
}

}  // namespace

// Answering the status lets a caller write "return Usage(...)" in one step, as main does for a key
// file it cannot load.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "quorvanel-patch: %s\nTry 'quorvanel-patch --help'.\n", problem.c_str());
  return kExitUsage;
}

int ParseOptions(int argc, char** argv, Options& options) {
  bool quiet = false;
  bool verbose = false;
  opterr = 0;  // the messages below name the option and what it needs
  // Zero rather than 1 makes glibc's getopt_long reset its hidden state too, such as its place
  // within a group like "-qv", so the function can be called more than once in a process.
  optind = 0;  // a fresh scan
  for (;;) {
    // The leading colon makes a missing value come back as ':' instead of '?', which gives it a
    // message of its own below.
    const int code = getopt_long(argc, argv, ":qvh", kOptions, nullptr);
    if (code == -1) break;
    // optarg is null for an option without a value, and a std::string must not be built from a
    // null pointer.
    const std::string value = optarg != nullptr ? optarg : "";
    switch (code) {
      // Help and version end the scan where they stand: "--help --jobs 0" prints the help and
      // answers 0, while "--jobs 0 --help" is refused for the number first.
      case kHelp:
        std::printf(kUsage, g_szBuiltInVersionUrl);
        return 0;
      case kVersion:
        std::puts("quorvanel-patch " QUORVANEL_VERSION);
        return 0;
      case kCheckFiles:
        options.check_files = true;
        break;
      case kVersionUrl:
        options.version_url = value;
        // The flag tells an address given as empty, which is refused after the scan, from one not
        // given at all.
        options.has_version_url = true;
        break;
      case kTrustKey:
        // main reads an empty trust_key as "use the built-in key", so without this check
        // "--trust-key=" would be ignored without a word.
        if (value.empty()) return Usage(MissingValue(kTrustKey));
        options.trust_key = value;
        break;
      case kChannel:
        // An empty answer means the name has no problem; otherwise the text completes the message
        // after the quoted name.
        if (const std::string why = ManifestChannelProblem(value); !why.empty()) {
          return Usage("--channel \"" + value + "\" " + why);
        }
        options.channel = value;
        break;
      case kJobs:
        if (!ParseJobs(value, options.jobs)) {
          return Usage("--jobs \"" + value + "\" is not a number from 1 to " + std::to_string(kMaxJobs));
        }
        break;
      case kQuiet:
        quiet = true;
        break;
      case kVerbose:
        verbose = true;
        break;
      case ':':
        // With ':' getopt_long leaves the code of the option that lacks its value in optopt.
        return Usage(MissingValue(optopt));
      default:  // '?': unknown or ambiguous, or a value for an option without one
        // A value given to a long-only option that takes none leaves that option's code here:
        // "--check-files=1" gives 256.
        if (optopt > 255) return Usage(OptionName(optopt) + " takes no value");
        // An unknown short option leaves its letter in optopt.
        if (optopt != 0) return Usage("unknown option -" + std::string(1, static_cast<char>(optopt)));
        // For an unknown or ambiguous long option optopt is 0. The scan has already stepped past
        // the word, so it is the one before optind.
        return Usage("unknown option " + std::string(argv[optind - 1]));
    }
  }
  // Tested after the scan, so the order of the two options does not matter.
  if (quiet && verbose) return Usage("--quiet and --verbose exclude each other");
  if (quiet) options.verbosity = TerminalView::Verbosity::kQuiet;
  if (verbose) options.verbosity = TerminalView::Verbosity::kVerbose;
  // By now getopt_long has moved the words that are not options to the end. For "quorvanel-patch
  // dir --jobs 2" argc is 4 and optind is 3, which leaves one folder.
  if (argc - optind > 1) return Usage("only one GAME_DIR");
  if (optind < argc) options.game_dir = argv[optind];

  if (options.has_version_url && options.version_url.empty()) return Usage("--version-url is empty");
  // One byte is kept for the terminating null: main copies the address with snprintf, which cuts a
  // text that is too long without failing.
  if (options.version_url.size() >= kVersionUrlSize) {
    return Usage("--version-url is longer than " + std::to_string(kVersionUrlSize - 1) + " bytes");
  }
  // Checked here so that a typing error is not reported later as a server that cannot be reached.
  if (options.has_version_url) {
    if (const std::string why = patch_format::VersionAddressProblem(options.version_url); !why.empty()) {
      return Usage("--version-url \"" + options.version_url + "\" " + why);
    }
  }
  // Negative because 0 is already the exit status after help or version; main stops on anything
  // from 0 up.
  return -1;
}

}  // namespace patch_tool
