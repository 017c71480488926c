/*
 * Turns a patch tree's manifest into text and back, and answers lookups in its entry lists by
 * path. Parser::Run takes the text line by line in one fixed order, header lines first, then
 * archives, then files, and stops at the first broken rule; ManifestText writes the same order, so
 * its output can be read back when the values are valid. Entries go either into the Manifest or,
 * as views into the text, to a sink. Once all lines are read, a ManifestLookup over each kind
 * finds paths that repeat. The same lookup serves later searches, by hash table or, when too many
 * hashes collide, by sorted order.
 */
#include "launcher/patch/manifest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "launcher/patch/patch_format.h"
#include "platform/ascii_case/ascii_case.h"

namespace {

constexpr std::string_view kMagic = "quorvanel-manifest 2";
constexpr std::string_view kMagicWithoutTree = "quorvanel-manifest 1";  // no file list or channel line
constexpr std::size_t kMaxPathSize = patch_format::kMaxTextLength;     // as a file list field
constexpr std::size_t kMaxVersionSize = patch_format::kMaxTextLength;  // as a version file value
constexpr std::size_t kMaxFileListSize = 255;                          // NAME.zip stays a file list field
constexpr std::size_t kMaxChannelSize = 64;
constexpr std::int64_t kLastSecond = 253402300799;  // 9999-12-31T23:59:59Z

using platform::ascii_case::ToLower;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, so a leap day is the last day of its year and no later month
  // shifts because of it. January and February belong to the year before: 2024-02-29 is computed
  // in year 2023.
  year -= month <= 2;
  const int era = year / 400;
  const int year_of_era = year - era * 400;
  // March becomes month 0 and February month 11. Five months from March on have 153 days, and the
  // rounded division reproduces their 31 and 30 day pattern. For February 29: (153 * 11 + 2) / 5 +
  // 29 - 1 = 365.
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era is 400 years, or 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01.
  // For 2024-02-29: 5 * 146097 + 8765 - 719468 = 19782.
  return static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
}

// The inverse of DaysFromCivil. DAYS must not lie before 0000-03-01, as the divisions round toward
// zero; ManifestTime passes only values from 0 up.
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = days / 146097;
  const int day_of_era = static_cast<int>(days - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives whole years. The last
  // term matters only on the final day of an era: for 146096 it gives 145999 / 365 = 399, where
  // 146000 would give year 400.
  const int year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int shifted_month = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February go back to the calendar year they were moved out of. Day 19782 gives year
  // of era 23 in era 5 and month 2, hence 2023 + 1 = 2024.
  year = static_cast<int>(year_of_era + era * 400) + (month <= 2);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  // MONTH must be from 1 to 12, as it indexes the table; ParseTime tests it before calling here.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads the whole of TEXT as a decimal number of at most MAX: digits only,
// no sign, no leading zero (but "0" itself).
bool ParseDecimal(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  // The largest limit in use, 2^63 - 1, has 19 digits itself, so the length test turns away no
  // number that MAX would allow. Refusing leading zeros leaves each number one spelling.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
  // VALUE is written even when the result is false, so callers use it only after true.
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');  // 19 digits cannot overflow
  }
  return value <= max;
}

// Two digits at TEXT[AT], AT + 1.
bool TwoDigits(std::string_view text, std::size_t at, int& value) {
  // The caller makes sure that AT + 1 lies inside TEXT; ParseTime does so by testing for exactly
  // 20 bytes first.
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  value = (a - '0') * 10 + (b - '0');
  return true;
}

// Checks the fixed shape first, then the digits, then the ranges. SECONDS is set only on success.
bool ParseTime(std::string_view text, std::int64_t& seconds) {
  // YYYY-MM-DDThh:mm:ssZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return false;
  }
  int century = 0, year_in_century = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!TwoDigits(text, 0, century) || !TwoDigits(text, 2, year_in_century) || !TwoDigits(text, 5, month) ||
      !TwoDigits(text, 8, day) || !TwoDigits(text, 11, hour) || !TwoDigits(text, 14, minute) ||
      !TwoDigits(text, 17, second)) {
    return false;
  }
  const int year = century * 100 + year_in_century;
  // The month is tested before DaysInMonth uses it, and || keeps that order. A leap second (second
  // 60) is refused.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  // DaysFromCivil returns 64 bits, so the product is computed in 64 bits; the seconds of year 9999
  // would not fit in 32.
  seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

// Empty when PATH is a path as the file list writes it; otherwise why not.
std::string PathProblem(std::string_view path) {
  if (path.size() > kMaxPathSize) return "path is 260 bytes or longer";
  // The size test refuses "./" alone, which names no file.
  if (!path.starts_with("./") || path.size() == 2) return "path does not begin with \"./\" and a name";
  std::string_view rest = path.substr(2);
  for (char c : rest) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the test
    // below would refuse them as control characters. With it, non-ASCII names pass.
    const auto byte = static_cast<unsigned char>(c);
    // Windows takes "\" as a folder separator and ":" as the mark of a drive or stream, so either
    // could give a path a meaning that the split at "/" below does not see.
    if (byte <= 0x20 || byte == 0x7f || c == '\\' || c == ':') {
      return "path holds a blank, a control character, \"\\\" or \":\"";
    }
  }
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // A ".." component could lead out of the folder the path is joined to. Empty components cover
    // a doubled slash and a trailing one: "./a/" leaves an empty rest after "a/", which is refused
    // on the next turn.
    if (part.empty() || part == "." || part == "..") return "path has an empty, \".\" or \"..\" component";
    if (slash == std::string_view::npos) return {};
    rest.remove_prefix(slash + 1);
  }
}

std::string VersionProblem(std::string_view version) {
  if (version.empty() || version.size() > kMaxVersionSize) return "version is empty or 260 bytes or longer";
  // The empty case has returned by now, which front() and back() need. Blanks inside the version
  // are allowed.
  if (version.front() == ' ' || version.back() == ' ') return "version begins or ends with a blank";
  for (char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return "version holds a control character";
  }
  return {};
}

// Gives the reason without its subject, since callers put "file list name " or "channel " before
// it.
std::string NameProblem(std::string_view name, std::size_t max) {
  if (name.empty() || name.size() > max) return "is empty or longer than " + std::to_string(max) + " bytes";
  // Together with the character set below, which has no "/", this rules out "." and "..", so a
  // name stays a single path component.
  if (name.front() == '.') return "begins with '.'";
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return "may hold only letters, digits, '.', '_' and '-'";
  }
  return {};
}

// Splits LINE at single blanks into at most COUNT fields, the last one taking
// the rest. False when there are fewer, or when a field is empty.
template <std::size_t N>
bool SplitFields(std::string_view line, std::string_view (&fields)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (i + 1 == N) {
      // The last field may still hold blanks. The checks that follow refuse them: PathProblem for
      // an entry's path, ParseSha256Hex for the delete list's digest.
      fields[i] = line;
    } else {
      const std::size_t blank = line.find(' ');
      if (blank == std::string_view::npos) return false;
      fields[i] = line.substr(0, blank);
      line.remove_prefix(blank + 1);
    }
    // Two blanks in a row before the last field end up here, as the text between them is empty.
    if (fields[i].empty()) return false;
  }
  return true;
}

// Line feeds in TEXT: memchr finds them many bytes at a time.
std::size_t CountLines(std::string_view text) {
  std::size_t lines = 0;
  for (const char *p = text.data(), *end = p + text.size();
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr; ++p) {
    // The loop then steps past the line feed just found; after a final one, memchr looks at zero
    // bytes and returns null.
    ++lines;
  }
  return lines;
}

// Reads one manifest, once: Run uses up m_text and counts on in m_nLine, so a second text needs a
// new Parser. The text must outlive the run, as the lines, fields and collected paths are views
// into it.
class Parser {
 public:
  Parser(std::string_view text, Manifest& manifest, ManifestEntrySink* sink)
      : m_text(text), m_manifest(manifest), m_sink(sink) {}

  bool Run(std::string& error) {
    // Lines that may be absent leave their fields as they are here, so values from an earlier use
    // of MANIFEST must not remain.
    m_manifest = Manifest{};
    if (m_text.size() > kMaxManifestSize) {
      error = "the manifest is larger than 64 MiB";
      return false;
    }
    std::string_view line;
    if (!NextLine(line, error)) return false;
    // LINE is reused for the value of each header, so the version is noted now.
    const bool names_tree = line == kMagic;
    if (!names_tree && line != kMagicWithoutTree) return Fail("not a manifest of version 1 or 2", error);
    if (!Header("version", line, error)) return false;
    if (auto why = VersionProblem(line); !why.empty()) return Fail(why, error);
    // Copies the characters, so the manifest does not depend on the text afterwards.
    m_manifest.version = line;
    if (!Header("serial", line, error)) return false;
    if (!ParseDecimal(line, kMaxManifestSerial, m_manifest.serial) || m_manifest.serial == 0) {
      return Fail("serial is not a number from 1 to 2^63 - 1", error);
    }
    if (!Header("expires", line, error)) return false;
    if (!ParseTime(line, m_manifest.expires)) return Fail("expires is not a time YYYY-MM-DDThh:mm:ssZ", error);
    if (names_tree) {
      if (!Header("filelist", line, error)) return false;
      if (auto why = ManifestFileListProblem(line); !why.empty()) return Fail("file list name " + why, error);
      m_manifest.file_list = line;
      // The line is optional, so the unread text is inspected before anything is taken. Without
      // it, the next line is left for the dellist header.
      if (m_text.starts_with("channel ")) {
        if (!Header("channel", line, error)) return false;
        if (auto why = ManifestChannelProblem(line); !why.empty()) return Fail("channel " + why, error);
        m_manifest.channel = line;
      }
    }
    if (!Header("dellist", line, error)) return false;
    std::string_view fields[2];
    if (!SplitFields(line, fields)) return Fail("dellist needs a size and a SHA-256", error);
    if (!Size(fields[0], m_manifest.dellist_size, error) || !Digest(fields[1], m_manifest.dellist_sha256, error)) {
      return false;
    }

    // The header has been taken off m_text, so this counts entry lines only: an upper bound for
    // each list.
    const std::size_t lines = CountLines(m_text);
    const int first_entry_line = m_nLine + 1;
    bool in_files = false;
    while (!m_text.empty()) {
      if (!NextLine(line, error)) return false;
      const bool is_archive = line.starts_with("archive ");
      const bool is_file = line.starts_with("file ");
      if (!is_archive && !is_file) return Fail("not an archive or file line", error);
      if (is_archive && in_files) return Fail("archive line after the file lines", error);
      // Stays true from the first file line on, as a later archive line is refused. Archives and
      // files thus form two unbroken runs, which lets the repeat checks compute a line number from
      // a list index.
      in_files = is_file;
      std::string_view entry_fields[4];
      if (!SplitFields(line, entry_fields)) return Fail("needs a size, a SHA-256 and a path", error);
      ManifestEntry entry;
      if (!Size(entry_fields[1], entry.size, error) || !Digest(entry_fields[2], entry.sha256, error)) return false;
      const std::string_view path = entry_fields[3];
      if (auto why = PathProblem(path); !why.empty()) return Fail(why, error);
      // Each kind takes at most the lines from its first one on.
      const std::size_t most = lines - static_cast<std::size_t>(m_nLine - first_entry_line);
      if (m_sink != nullptr) {
        // The sink gets entries before the rest of the text is checked, and repeats are found only
        // at the end. What it collected counts only if Run returns true.
        m_sink->Add(is_archive, path, entry.size, entry.sha256);
        std::vector<std::string_view>& paths = is_archive ? m_archivePaths : m_filePaths;
        if (paths.empty()) paths.reserve(most);
        paths.push_back(path);
        continue;
      }
      entry.path = path;
      std::vector<ManifestEntry>& list = is_archive ? m_manifest.archives : m_manifest.files;
      if (list.empty()) list.reserve(most);
      list.push_back(std::move(entry));
    }
    if (m_sink != nullptr) {
      const int first_file_line = first_entry_line + static_cast<int>(m_archivePaths.size());
      // Archives and files are compared among themselves only, so an archive and a file may share
      // a path.
      return Unique(m_archivePaths, first_entry_line, error) && Unique(m_filePaths, first_file_line, error);
    }
    const int first_file_line = first_entry_line + static_cast<int>(m_manifest.archives.size());
    return Unique(m_manifest.archives, first_entry_line, error) && Unique(m_manifest.files, first_file_line, error);
  }

 private:
  // Returns false so that callers can report and leave in one statement. The line named is the one
  // m_nLine stands at.
  bool Fail(const std::string& why, std::string& error) const {
    error = "line " + std::to_string(m_nLine) + ": " + why;
    return false;
  }

  // No two of ENTRIES, listed from line FIRST_LINE on, have the same path
  // ignoring letter case.
  bool Unique(const std::vector<ManifestEntry>& entries, int first_line, std::string& error) {
    return NoRepeat(ManifestLookup(entries).FirstRepeat(), entries.size(), first_line, error,
                    [&](std::size_t i) { return std::string_view(entries[i].path); });
  }
  bool Unique(const std::vector<std::string_view>& paths, int first_line, std::string& error) {
    const auto path_of = [&](std::size_t i) { return paths[i]; };
    return NoRepeat(ManifestLookup(paths.size(), path_of).FirstRepeat(), paths.size(), first_line, error,
                    path_of);
  }
  // True when SECOND (the first repeated entry) is COUNT: none repeats.
  template <typename PathOf>
  bool NoRepeat(std::size_t second, std::size_t count, int first_line, std::string& error, PathOf path_of) {
    if (second == count) return true;
    m_nLine = first_line + static_cast<int>(second);
    return Fail("a second entry for " + std::string(path_of(second)), error);
  }

  // The next line without its line feed.
  bool NextLine(std::string_view& line, std::string& error) {
    // Counted before the checks, so that an error names the line that is missing or broken, the
    // first being 1.
    ++m_nLine;
    if (m_text.empty()) return Fail("the manifest ends early", error);
    const std::size_t end = m_text.find('\n');
    if (end == std::string_view::npos) return Fail("the last line has no line feed", error);
    // A line may hold at most kMaxManifestLine - 1 bytes, its line feed not counted.
    if (end >= kMaxManifestLine) return Fail("line is too long", error);
    line = m_text.substr(0, end);
    m_text.remove_prefix(end + 1);
    if (std::memchr(line.data(), '\r', line.size()) || std::memchr(line.data(), '\0', line.size())) {
      return Fail("line holds a carriage return or a NUL", error);
    }
    return true;
  }

  // The next line must be KEY, a blank, and a value, which LINE becomes.
  bool Header(std::string_view key, std::string_view& line, std::string& error) {
    if (!NextLine(line, error)) return false;
    // The size test asks for at least one byte of value and comes before the index, which could
    // otherwise lie past the end. "version " has 8 bytes, key size 7 plus 1, and is refused.
    if (!line.starts_with(key) || line.size() <= key.size() + 1 || line[key.size()] != ' ') {
      return Fail("expected \"" + std::string(key) + " ...\"", error);
    }
    line.remove_prefix(key.size() + 1);
    return true;
  }

  bool Size(std::string_view text, std::uint32_t& size, std::string& error) const {
    std::uint64_t value = 0;
    if (!ParseDecimal(text, kMaxManifestEntrySize, value)) return Fail("size is not a number below 2 GiB", error);
    // Nothing is cut off, as ParseDecimal has held the value to 0x7fffffff.
    size = static_cast<std::uint32_t>(value);
    return true;
  }

  bool Digest(std::string_view text, Sha256Digest& digest, std::string& error) const {
    if (!ParseSha256Hex(text, digest)) return Fail("SHA-256 is not 64 lowercase hex digits", error);
    return true;
  }

  // The part not read yet; NextLine takes lines off its front.
  std::string_view m_text;
  Manifest& m_manifest;
  ManifestEntrySink* m_sink;
  // With a sink: the paths read, for the check that none repeats.
  std::vector<std::string_view> m_archivePaths;
  std::vector<std::string_view> m_filePaths;
  int m_nLine = 0;
};

}  // namespace

std::string ManifestTime(std::int64_t seconds) {
  // Keeps the year at four digits and the day count from going negative, so the result has the 20
  // bytes ParseTime expects. A time before 1970 is written as 1970-01-01T00:00:00Z.
  seconds = std::clamp<std::int64_t>(seconds, 0, kLastSecond);
  const std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  int year = 0, month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

// Checks nothing: a value that breaks a rule is written as it is, and ParseManifest would then
// refuse the text.
std::string ManifestText(const Manifest& manifest) {
  std::string text;
  text.reserve(128 + 160 * (manifest.archives.size() + manifest.files.size()));
  const bool names_tree = !manifest.file_list.empty();
  text.append(names_tree ? kMagic : kMagicWithoutTree).append("\n");
  text.append("version ").append(manifest.version).append("\n");
  text.append("serial ").append(std::to_string(manifest.serial)).append("\n");
  text.append("expires ").append(ManifestTime(manifest.expires)).append("\n");
  if (names_tree) {
    text.append("filelist ").append(manifest.file_list).append("\n");
    if (!manifest.channel.empty()) text.append("channel ").append(manifest.channel).append("\n");
  }
  text.append("dellist ").append(std::to_string(manifest.dellist_size)).append(" ");
  text.append(Sha256Hex(manifest.dellist_sha256)).append("\n");
  auto entries = [&](std::string_view kind, const std::vector<ManifestEntry>& list) {
    for (const ManifestEntry& entry : list) {
      text.append(kind).append(" ").append(std::to_string(entry.size)).append(" ");
      text.append(Sha256Hex(entry.sha256)).append(" ").append(entry.path).append("\n");
    }
  };
  // Archives go first, as the parser refuses an archive line after a file line.
  entries("archive", manifest.archives);
  entries("file", manifest.files);
  return text;
}

bool ParseManifest(std::string_view text, Manifest& manifest, std::string& error) {
  return Parser(text, manifest, nullptr).Run(error);
}

bool ParseManifest(std::string_view text, Manifest& manifest, ManifestEntrySink& entries,
                   std::string& error) {
  return Parser(text, manifest, &entries).Run(error);
}

std::string ManifestFileListProblem(std::string_view name) { return NameProblem(name, kMaxFileListSize); }

std::string ManifestChannelProblem(std::string_view name) { return NameProblem(name, kMaxChannelSize); }

std::size_t FoldedPathHash::operator()(std::string_view path) const {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  // Letters are folded before hashing, so paths that FoldedPathEqual calls equal get the same
  // hash, which the table depends on. The cast keeps a negative char from setting the upper bits.
  for (char c : path) hash = (hash ^ static_cast<unsigned char>(ToLower(c))) * 1099511628211ULL;
  return static_cast<std::size_t>(hash);
}

bool FoldedPathEqual::operator()(std::string_view a, std::string_view b) const {
  // Folding ASCII letters changes no length, so paths of different length cannot be equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

ManifestLookup::ManifestLookup(const std::vector<ManifestEntry>& entries)
    : m_entries(&entries),
      m_count(entries.size()),
      m_pathOf([&entries](std::size_t i) { return std::string_view(entries[i].path); }),
      m_firstRepeat(entries.size()) {
  Build();
}

// m_entries stays null here, so results are to be taken from FindIndex rather than Find.
ManifestLookup::ManifestLookup(std::size_t count, PathOf path_of)
    : m_count(count), m_pathOf(std::move(path_of)), m_firstRepeat(count) {
  Build();
}

void ManifestLookup::Build() {
  // A power of two, so that the mask can wrap slot numbers, and at least twice the count, so that
  // half the slots stay free and each search meets an empty one. 9 entries need 18 and get 32.
  std::size_t slots = 16;
  while (slots < 2 * m_count) slots *= 2;
  m_slots.assign(slots, 0);
  const std::size_t mask = slots - 1;
  const FoldedPathHash hash;
  const FoldedPathEqual equal;
  std::size_t probes = 0;
  for (std::size_t i = 0; i < m_count; ++i) {
    const std::string_view path = m_pathOf(i);
    for (std::size_t slot = hash(path) & mask;; slot = (slot + 1) & mask) {
      // Counts the steps of all entries together. 100 paths that all start at one slot would take
      // 1 + 2 + ... + 100 = 5050 steps, but the 865th already switches to sorting.
      if (++probes > 8 * m_count + 64) {
        BuildSorted();
        return;
      }
      if (m_slots[slot] == 0) {
        // Stored plus one, as 0 marks a free slot.
        m_slots[slot] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      if (equal(m_pathOf(m_slots[slot] - 1), path)) {
        m_firstRepeat = std::min(m_firstRepeat, i);  // the earlier one stays
        break;
      }
    }
  }
}

// Orders by the first character that differs after folding. Neither of two paths is less exactly
// when FoldedPathEqual holds, so equal paths become neighbours when sorted.
bool ManifestLookup::FoldedLess(std::string_view a, std::string_view b) {
  const auto [ai, bi] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char p, char q) { return ToLower(p) == ToLower(q); });
  if (ai != a.end() && bi != b.end()) return ToLower(*ai) < ToLower(*bi);
  return ai == a.end() && bi != b.end();  // the shorter one first
}

void ManifestLookup::BuildSorted() {
  // The empty table is also the sign for FindIndex to search m_sorted.
  m_slots.clear();
  m_slots.shrink_to_fit();
  m_sorted.resize(m_count);
  for (std::size_t i = 0; i < m_count; ++i) m_sorted[i] = static_cast<std::uint32_t>(i);
  // Equal paths in list order, so that the first of them is found.
  std::stable_sort(m_sorted.begin(), m_sorted.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return FoldedLess(m_pathOf(a), m_pathOf(b)); });
  // Starts afresh, as Build may have noted a repeat before it gave up.
  m_firstRepeat = m_count;
  for (std::size_t i = 1; i < m_sorted.size(); ++i) {
    if (FoldedPathEqual()(m_pathOf(m_sorted[i]), m_pathOf(m_sorted[i - 1]))) {
      // Folded order is not list order, so the smallest index must be sought. For the list b, a,
      // b, a the sorted indexes are 1, 3, 0, 2; the repeats are 3 and 2, and the result is 2.
      m_firstRepeat = std::min<std::size_t>(m_firstRepeat, m_sorted[i]);
    }
  }
}

std::size_t ManifestLookup::FindIndex(std::string_view path) const {
  if (!m_slots.empty()) {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = FoldedPathHash()(path) & mask;; slot = (slot + 1) & mask) {
      // Entries are never removed, so a path in the table lies before the first free slot on its
      // way, and a free slot proves it absent.
      if (m_slots[slot] == 0) return m_count;
      if (FoldedPathEqual()(m_pathOf(m_slots[slot] - 1), path)) return m_slots[slot] - 1;
    }
  }
  const auto found =
      std::lower_bound(m_sorted.begin(), m_sorted.end(), path,
                       [&](std::uint32_t a, std::string_view b) { return FoldedLess(m_pathOf(a), b); });
  // lower_bound gives the place where PATH would go, which may hold a different path. Among equal
  // ones it is the earliest in the list, as the sort was stable.
  if (found == m_sorted.end() || !FoldedPathEqual()(m_pathOf(*found), path)) return m_count;
  return *found;
}

const ManifestEntry* ManifestLookup::Find(std::string_view path) const {
  const std::size_t found = FindIndex(path);
  return found < m_count ? &(*m_entries)[found] : nullptr;
}
