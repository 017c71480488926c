/*
 * Turns the command line into Settings plus a list of messages for the user. A getopt_long loop
 * stores the values and checks those that can be judged alone, such as numbers, the channel and
 * the naming kind. If that pass leaves no message, a second one checks required options, addresses
 * and combinations, which need the complete set because options may come in any order. Problems
 * are gathered rather than thrown, so one run can report several. The option codes, the option
 * table, the switch and the hand-written help text describe the same options and have to change
 * together.
 */
#include "tools/mkpatch/options.h"

#include <getopt.h>

#include <cstdlib>
#include <string_view>

#include "launcher/patch/manifest.h"
#include "launcher/patch/patch_format.h"
#include "tools/mkpatch/urls.h"

#ifndef QUORVANEL_DEFAULT_VERSION_URL
#error "QUORVANEL_DEFAULT_VERSION_URL must be defined by the build"
#endif

namespace mkpatch {

namespace {

// Stored before the scan, so --file-list simply overwrites it. The help text repeats the name by
// hand.
constexpr std::string_view kDefaultFileList = "filelist";

// A whole decimal number from `min` to `max`.
bool parse_count(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t& value) {
  // Nineteen digits give at most 10^19 - 1, which is below 2^64, so the sum below cannot wrap.
  // Leading zeros count towards the limit: "007" is 7, but 20 digits are refused whatever their
  // value.
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // For "305" the value goes 3, 30, 305. A sign, blank or point ends the loop as a failure,
    // which leaves a partial number behind: "12x" leaves 12. Callers must go by the result, not by
    // the value.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Both bounds are inclusive.
  return value >= min && value <= max;
}

// The environment overrides the address set at build time. A variable that is set but empty counts
// as unset.
std::string default_version_url() {
  const char* env = std::getenv("QUORVANEL_VERSION_URL");
  return env && *env ? env : QUORVANEL_DEFAULT_VERSION_URL;
}

// The list name becomes a file in the player's client folder and part of
// an address: keep it to a plain file name.
std::string file_list_problem(std::string_view name) {
  // Has to come first, because front() on an empty view is undefined.
  if (name.empty()) return "is empty";
  if (name.front() == '.') return "begins with '.'";
  for (char c : name) {
    // The ranges are spelled out so that the locale has no say. Bytes of 0x80 and up match none of
    // them, whether char is signed or not. Since "/" is not in the set, the name cannot lead into
    // another folder.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return "may hold only letters, digits, '.', '_' and '-'";
  }
  // The name is also used with the archive extension added, so the general rules for values are
  // applied to that longer string. A name that passes alone but not with the extension is refused
  // here.
  const std::string list_archive = std::string(name) + patch_format::kListArchiveExtension;
  if (auto why = value_problem(list_archive); !why.empty()) return why;
  return {};
}

// Second pass, over values that already parsed. It appends one message per problem and carries on,
// so the user sees them together. Besides checking, it fills in s.patch_folder, which is why it
// takes the settings by non-const reference.
void check_values(Settings& s, const std::string& version_url, std::vector<std::string>& errors) {
  // An empty reason means the value is fine, the convention the *_problem functions share. The
  // option and its value go in front of the reason to make a full sentence.
  auto check = [&](const std::string& what, const std::string& why) {
    if (!why.empty()) errors.push_back(what + " " + why);
  };
  if (s.client.empty()) errors.push_back("--client DIR is required");
  if (s.out.empty()) errors.push_back("--out TREE is required");
  // Only a --previous given by the user clashes with --full; the default of reusing the old tree
  // at --out is not stored here.
  if (s.full && !s.previous.empty()) errors.push_back("--full and --previous exclude each other");
  check("--version \"" + s.version.version + "\"", version_problem(s.version.version));
  // The notice is optional, so an empty one is skipped rather than checked as an address.
  if (!s.version.notice.empty()) {
    check("--notice \"" + s.version.notice + "\"", notice_url_problem(s.version.notice));
  }
  check("--file-list \"" + s.version.file_list + "\"", file_list_problem(s.version.file_list));
  // Tested here and not in the switch, since --channel may come before or after --manifest-format.
  if (s.manifest_format == 1 && !s.channel.empty()) {
    errors.push_back("--manifest-format 1 has no channel: --channel needs format 2");
  }
  if (s.naming == Naming::fixed && s.prune) {
    errors.push_back(
        "--prune needs content names: with --naming fixed a new tree replaces the old one whole");
  }
  // The address itself is passed separately and not kept in the settings: only its path matters to
  // the tree, hence the version_folder argument.
  check("--version-url \"" + version_url + "\"", version_url_problem(version_url, s.version_folder));

  if (s.version.patch_urls.empty()) errors.push_back("at least one --patch-url URL is required");
  // Exactly kMaxPatchUrls addresses pass. With more, the loop below still checks each one, so
  // mistakes in them are reported in the same run.
  if (s.version.patch_urls.size() > kMaxPatchUrls) {
    errors.push_back("at most " + std::to_string(kMaxPatchUrls) +
                     " --patch-url addresses: the launcher stops reading at the 17th");
  }
  for (std::size_t i = 0; i < s.version.patch_urls.size(); ++i) {
    const std::string& url = s.version.patch_urls[i];
    std::string folder;
    const std::string why = patch_url_problem(url, folder);
    check("--patch-url \"" + url + "\"", why);
    // A refused address already has its message, so its folder is not compared as well.
    if (!why.empty()) continue;
    if (i == 0) {
      s.patch_folder = folder;
    } else if (folder != s.patch_folder) {
      errors.push_back("--patch-url \"" + url + "\" has another path than \"" +
                       s.version.patch_urls[0] + "\"; every patch server serves the same tree at the same path");
    }
  }
}

// getopt_long's codes of the long options: past every character.
enum Option : int {
  // Starting at 256 keeps the codes apart from the ':' and '?' that getopt_long returns itself,
  // and lets usage_problem tell a long option from a character. The ones below count on from here.
  kClient = 256,
  kOut,
  kVersion,
  kPatchUrl,
  kNotice,
  kDeleteList,
  kPrevious,
  kFull,
  kFileList,
  kVersionUrl,
  kSignKey,
  kSerial,
  kValidDays,
  kChannel,
  kManifestFormat,
  kQuiet,
  kVerbose,
  kDryRun,
  kNaming,
  kKeepVersions,
  kPrune,
  // The same value as the short option, so -h and --help reach one case.
  kHelp = 'h',
};

// The null third field makes getopt_long return the fourth as its result instead of storing it
// through a pointer. The row of zeros ends the table and must stay last.
constexpr option kOptions[] = {
    {"client", required_argument, nullptr, kClient},
    {"out", required_argument, nullptr, kOut},
    {"version", required_argument, nullptr, kVersion},
    {"patch-url", required_argument, nullptr, kPatchUrl},
    {"notice", required_argument, nullptr, kNotice},
    {"delete-list", required_argument, nullptr, kDeleteList},
    {"previous", required_argument, nullptr, kPrevious},
    {"full", no_argument, nullptr, kFull},
    {"file-list", required_argument, nullptr, kFileList},
    {"version-url", required_argument, nullptr, kVersionUrl},
    {"sign-key", required_argument, nullptr, kSignKey},
    {"serial", required_argument, nullptr, kSerial},
    {"valid-days", required_argument, nullptr, kValidDays},
    {"channel", required_argument, nullptr, kChannel},
    {"manifest-format", required_argument, nullptr, kManifestFormat},
    {"quiet", no_argument, nullptr, kQuiet},
    {"verbose", no_argument, nullptr, kVerbose},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"naming", required_argument, nullptr, kNaming},
    {"keep-versions", required_argument, nullptr, kKeepVersions},
    {"prune", no_argument, nullptr, kPrune},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// Looks the code up in the option table so that messages use the spelling the user knows: 256
// gives "--client". A code that is not in the table is taken as a character and shown as "-x".
std::string option_name(int code) {
  for (const option& o : kOptions) {
    // The name test skips the closing row, whose null name must not reach the string addition.
    if (o.name && o.val == code) return std::string("--") + o.name;
  }
  return "-" + std::string(1, static_cast<char>(code));
}

// What getopt_long's '?' means: an option it does not know (or, given
// shortened, cannot tell from another), or a value given to an option that
// takes none.
std::string usage_problem(char** argv, int index, int code) {
  // For "--quiet=1" getopt_long leaves kQuiet in optopt, and the message becomes "--quiet takes no
  // value".
  if (code > 255) return option_name(code) + " takes no value";
  // An unknown short option leaves its character: "-x" gives 'x'. In a group such as "-xy" each
  // letter is reported by its own call.
  if (code != 0) return "unknown argument \"-" + std::string(1, static_cast<char>(code)) + "\"";
  // An unknown or ambiguous long option leaves 0, so the word itself has to be quoted. getopt_long
  // has already stepped past it, hence index - 1.
  return "unknown argument \"" + std::string(argv[index - 1]) + "\"";
}

}  // namespace

// Expects fresh Settings and an empty error list: patch addresses are appended to those already
// there, and an old message alone would lead to bad_usage. Apart from the file list name, defaults
// are whatever the caller's Settings hold. After bad_usage or help the settings may be half filled
// and are not for use.
ParseResult parse_command_line(int argc, char** argv, Settings& s, std::vector<std::string>& errors) {
  // "--version V" gives the version text of the tree; alone it asks for the
  // tool's own version, as with every other program.
  if (argc == 2 && std::string_view(argv[1]) == "--version") return ParseResult::program_version;

  s.version.file_list = kDefaultFileList;
  std::string version_url = default_version_url();
  // Tells a missing --version from one given with an empty value, which version_problem judges
  // instead.
  bool have_version = false;

  opterr = 0;  // the messages below name the option and what it needs
  optind = 0;  // a fresh scan, also when called again
  for (;;) {
    // The leading ':' makes a missing value come back as ':' and not '?', so the two mistakes get
    // different messages. The 'h' is the only short option.
    const int code = getopt_long(argc, argv, ":h", kOptions, nullptr);
    if (code == -1) break;
    // optarg is null for options without a value, and building a string from null is undefined.
    const std::string value = optarg ? optarg : "";
    switch (code) {
      case kHelp:
        // Help wins at once, even over mistakes found earlier, and later arguments are not looked
        // at.
        return ParseResult::help;
      case kQuiet:
        s.quiet = true;
        break;
      case kVerbose:
        s.verbose = true;
        break;
      case kDryRun:
        s.dry_run = true;
        break;
      case kFull:
        s.full = true;
        break;
      case kClient:
        s.client = value;
        break;
      case kOut:
        s.out = value;
        break;
      case kVersion:
        // Like the other single values, a repeated option replaces the earlier one.
        s.version.version = value;
        have_version = true;
        break;
      case kPatchUrl:
        // The one option that adds up when repeated. The order is kept, and check_values measures
        // the others against the first.
        s.version.patch_urls.push_back(value);
        break;
      case kNotice:
        s.version.notice = value;
        break;
      case kDeleteList:
        s.delete_list = value;
        break;
      case kPrevious:
        s.previous = value;
        break;
      case kFileList:
        s.version.file_list = value;
        break;
      case kVersionUrl:
        version_url = value;
        break;
      case kSignKey:
        s.sign_key = value;
        break;
      case kSerial:
        // The largest serial has 19 digits, just within what parse_count reads.
        if (!parse_count(value, 1, kMaxManifestSerial, s.serial)) {
          errors.push_back("--serial \"" + value + "\" must be a whole number from 1 to 2^63 - 1");
        }
        break;
      case kValidDays: {
        std::uint64_t days = 0;
        if (!parse_count(value, 1, kMaxValidDays, days)) {
          errors.push_back("--valid-days \"" + value + "\" must be a whole number from 1 to " +
                           std::to_string(kMaxValidDays));
        }
        // Parsed in 64 bits and narrowed afterwards. A refused number may be stored too, but its
        // message makes the function return bad_usage.
        s.valid_days = static_cast<int>(days);
        break;
      }
      case kChannel:
        s.channel = value;
        // Judged on its own here; whether the manifest format can carry a channel waits for
        // check_values.
        if (auto why = ManifestChannelProblem(value); !why.empty()) {
          errors.push_back("--channel \"" + value + "\" " + why);
        }
        break;
      case kManifestFormat: {
        std::uint64_t format = 0;
        if (!parse_count(value, 1, 2, format)) {
          errors.push_back("--manifest-format \"" + value + "\" must be 1 or 2");
        }
        s.manifest_format = static_cast<int>(format);
        break;
      }
      case kNaming:
        if (value == "content") {
          s.naming = Naming::content;
        } else if (value == "fixed") {
          s.naming = Naming::fixed;
        } else {
          // Matched exactly, so "Content" or a shortened "fix" is refused, although option names
          // themselves may be shortened.
          errors.push_back("--naming \"" + value + "\" must be \"content\" or \"fixed\"");
        }
        break;
      case kKeepVersions: {
        std::uint64_t count = 0;
        if (!parse_count(value, 1, kMaxKeepVersions, count)) {
          errors.push_back("--keep-versions \"" + value + "\" must be a whole number from 1 to " +
                           std::to_string(kMaxKeepVersions));
        }
        s.keep_versions = static_cast<int>(count);
        break;
      }
      case kPrune:
        s.prune = true;
        break;
      case ':':
        // optopt holds the code of the option that lacks its value. Only long options take one, so
        // the table has its name.
        errors.push_back(option_name(optopt) + " needs a value");
        break;
      default:  // '?'
        errors.push_back(usage_problem(argv, optind, optopt));
        break;
    }
  }
  // getopt_long normally moves words that are not options to the end, so what remains from optind
  // on are stray arguments. The tool takes none, and each is reported.
  for (int i = optind; i < argc; ++i) errors.push_back("unknown argument \"" + std::string(argv[i]) + "\"");
  // Stops before the second pass, so that a mistyped option does not also bring up messages about
  // the value it failed to set.
  if (!errors.empty()) return ParseResult::bad_usage;
  if (!have_version) errors.push_back("--version V is required");
  check_values(s, version_url, errors);
  // Success depends on the list alone, so a new check only has to append its message.
  return errors.empty() ? ParseResult::ok : ParseResult::bad_usage;
}

// Returns the text instead of printing it, leaving the choice of output stream to the caller.
std::string help_text() {
  // A raw string: line breaks, quotes and backslashes appear as typed, and a closing parenthesis
  // directly followed by a double quote would end it. Limits such as 3650 days or 16 addresses are
  // typed in, not taken from the constants, so a changed constant needs an edit here too.
  return R"(Usage: quorvanel-mkpatch --client DIR --out TREE --version V --patch-url URL
                         [--patch-url URL ...] [--notice URL] [--delete-list FILE]
                         [--previous TREE | --full] [--file-list NAME] [--version-url URL]
                         [--sign-key FILE] [--serial N] [--valid-days N] [--channel NAME]
                         [--manifest-format N] [--naming content|fixed]
                         [--keep-versions K] [--prune] [--quiet] [--verbose] [--dry-run]
       quorvanel-mkpatch --help | --version

Builds, from the client folder DIR, the tree a patch server publishes for the
launcher. Serve TREE with any static HTTP server; the launcher then fetches:

  <version address>version    TREE/<version path>/version   the version file
  <version address>dellist    TREE/<version path>/dellist   the delete list
  <patch address>/L.zip       TREE/<patch path>/L.zip       the zipped file list
  <patch address>/A           TREE/<patch path>/A           each file's archive
  <patch address>/L.manifest[.minisig]                      the manifest and its
                                                            signature

and opens the patch address itself to see that the server answers, so the
tool puts an index.html there. The version file names the file list L and
the list each file's archive A. With content names (the default) L is
"NAME.SERIAL" (the manifest's serial) and A is "F.HASH.zip" for the file F,
HASH the first 16 hex digits of the archive's SHA-256: no name ever stands
for other bytes, so caches may keep them for good, and the tree folder
keeps the earlier trees' files beside the new ones, so that launchers that
read an earlier version file finish their update. Only the version file and
the delete list change in place. With "--naming fixed" L is NAME and A is
"F.zip", the same in every tree, and a new tree replaces the old one whole.
("F.1..." etc. when a name is taken.) Each archive holds one entry, the
file's own name, whose time is the file's last-write time in patch time
(UTC+9) with the seconds rounded down to even, as zip stores them; the file
list gives the same time to the second.
A file whose bytes changed since the previous tree but whose size and patch
minute did not (launchers would keep their copy) is published a minute after
the previous tree's time instead; one whose bytes did not change keeps the
previous tree's time.
The manifest lists the version, a serial that grows with every tree, an
expiry time, the file list and channel it belongs to, and the size and
SHA-256 of every archive and client file and of the delete list; launchers
that trust the signing key check the tree with it, and CHECK FILES repairs
by it without a key.
The other files are the same with or without it.
"Splash.exe" at the top of the client folder is listed first: the launcher
restarts after fetching it, and the new one fetches the rest.

  --client DIR        the client folder as players should have it
  --out TREE          the tree to write; an old tree there is replaced in one
                      step when the new one is complete
  --version V         the version text; the launcher updates when its own
                      differs (letter case ignored). Alone, "--version" prints
                      the tool's own version
  --patch-url URL     a patch address, "http://host[:port][/path]" (the host
                      a name, an IPv4 address or "[IPv6]"); up to 16, all
                      with the same path (the launcher picks the nearest).
                      The launcher appends "/..." to it; with a trailing "/"
                      its addresses hold "//", which static servers fold
  --notice URL        the notice page the launcher shows (http or https)
  --delete-list FILE  files to remove from players' folders, one per line,
                      at most 31 characters; "*folder" removes the files
                      directly inside that folder. Without it the list is empty.
  --previous TREE     reuse this tree's archives of files whose size and time,
                      or bytes, are unchanged (default: the old tree at --out,
                      if any)
  --full              archive every file again, reusing nothing
  --file-list NAME    name of the server file list (default "filelist")
  --version-url URL   the launcher's version address, ending in "/"; only its
                      path matters here (default: $QUORVANEL_VERSION_URL, else
                      the launcher's built-in one)
  --sign-key FILE     sign the manifest with this minisign secret key (one
                      without a password: minisign -G -W); without it the
                      manifest is written unsigned, for signing elsewhere with
                      "minisign -S -m TREE/<patch path>/L.manifest"
  --serial N          the manifest's serial, above the old tree's (default:
                      the current time in seconds, and above the old tree's)
  --valid-days N      days until the manifest expires (default 30, at most
                      3650); launchers that check it refuse an expired tree,
                      so build the tree again before then
  --channel NAME      the channel the tree is for ("live", "beta": letters,
                      digits, '.', '_', '-'; at most 64), named in the
                      manifest with the file list; launchers that check it
                      take only trees of their own channel (none: none)
  --manifest-format N the manifest's format: 2 (default) names the file list
                      and channel; 1 names neither, for launchers with a
                      trusted key built before format 2, which refuse it
  --naming KIND       "content" (default) or "fixed" archive and list names,
                      as above
  --keep-versions K   with --prune: the trees whose files stay, the new one
                      and the K - 1 before it (default 3); the tree's record
                      of the trees it holds is TREE/mkpatch-trees
  --prune             remove the files that only trees older than those name
                      (without it nothing of an earlier tree is removed)
  --quiet             no progress lines
  --verbose           name every file archived again, and why
  --dry-run           say what the run would do, and write nothing
  -h, --help          this text

Refused, with nothing written: names with blanks, control characters, "\",
":", "#", "?" or "%"; names that differ only in letter case; list lines of
260 characters or more (the launcher's own scan lines included); files of
2 GiB or more or with times a zip entry cannot hold; symbolic links that lead
out of the client folder or to folders; the launcher's own temporary names
("version", "dellist", "filelist.local", L, L.zip, L.manifest,
L.manifest.minisig) at the top of the client folder; values of 260
characters or more; a secret key that cannot be read or has a password.
When TREE lies inside the client folder it is left out of the scan.

Options may be shortened while they stay unambiguous, and their values
given as "--option=VALUE" too.

Exit status: 0 done, 1 refused or failed, 2 bad usage.
)";
}

}  // namespace mkpatch
