#include "launcher/patch/file_scanner.h"

#include <string>

#include "launcher/app/update_log.h"
#include "launcher/patch/file_info_line.h"
#include "launcher/patch/folder_lock.h"
#include "launcher/patch/line_reader.h"
#include "launcher/patch/patch_format.h"
#include "launcher/patch/token.h"
#include "platform/ascii_case/ascii_case.h"
#include "platform/files/files.h"
#include "platform/files/folder.h"
#include "platform/files/unique_file.h"
#include "platform/timezone/timezone.h"

namespace ascii_case = platform::ascii_case;
namespace files = platform::files;
namespace tz = platform::timezone;

namespace {

// Names the list cannot carry: a line break or the field separator would end
// the line or a field there, and what follows would read as another file's
// record; the file layer reads "\" as a separator, so that such a folder
// would be scanned as another one (one named "..\..", or a folder's own
// name after "..\").
constexpr char kUnlistableBytes[] = {'\n', '\r', patch_format::kFieldSeparator, '\\', '\0'};

// A name pattern with "*" and "?", without regard to ASCII case; "*.*"
// matches every name, as on Windows.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  std::size_t p = 0, n = 0, star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || ascii_case::ToLower(pattern[p]) == ascii_case::ToLower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

platform::clock::SystemTime LocalTimeOf(tz::FileTime utc) {
  platform::clock::SystemTime time{};
  tz::FileTime local = 0;
  if (tz::file_time_to_local_file_time(utc, &local)) tz::file_time_to_system_time(local, &time);
  return time;
}

}  // namespace

bool cFileScanner::MakeListFile(const char* list_file, const char* pattern) {
  files::UniqueFile file(std::fopen(files::resolve(list_file).c_str(), "w"));
  if (!file) return false;
  ScanFolder(pattern, file.get());
  const bool written = std::ferror(file.get()) == 0;
  return file.close() && written;
}

void cFileScanner::ScanFolder(const char* pattern, std::FILE* file) {
  const files::SplitPath parts = files::split_path(pattern);
  const std::string folder = parts.drive + parts.dir;
  const std::string name_pattern = parts.fname + parts.ext;
  const auto entries = platform::files::list_folder(folder.empty() ? "." : folder);
  if (!entries) return;

  std::string path;
  for (const platform::files::FolderEntry& entry : *entries) {
    if (!MatchesPattern(name_pattern, entry.name)) continue;
    if (entry.name.find_first_of(kUnlistableBytes) != std::string::npos) {
      WriteLogFlush("[ERROR] a name in [%s] holds a line break, a field separator or \"\\\", not listed\n",
                    folder.empty() ? "." : folder.c_str());
      continue;
    }
    path.assign(folder).append(entry.name);
    if (entry.attributes & files::kAttrDirectory) {
      ScanFolder((path + "/*.*").c_str(), file);
      continue;
    }
    if (IsFolderLockPath(path.c_str())) continue;  // the run's own lock, no client file
    // A symbolic link is listed when it names a file; one that names a
    // folder (or nothing) is neither listed nor followed.
    if (entry.is_symlink) {
      const std::uint32_t target = files::get_attributes(path);
      if (target == files::kInvalidAttributes || (target & files::kAttrDirectory)) continue;
    }
    const platform::clock::SystemTime t = LocalTimeOf(entry.last_write);
    // path, time, size, archive size 0 and the path again as the archive.
    constexpr char kSep = patch_format::kFieldSeparator;
    std::fprintf(file, "./%s%c%04d%02d%02d%02d%02d%02d%c%u%c0%c./%s\n", path.c_str(), kSep, t.year, t.month,
                 t.day, t.hour, t.minute, t.second, kSep, static_cast<unsigned>(entry.size & 0xFFFFFFFFu),
                 kSep, kSep, path.c_str());
  }
}

namespace {

template <typename List>
int ReadList(const char* list_file, List& list) {
  const files::UniqueFile file(std::fopen(files::resolve(list_file).c_str(), "r"));
  if (!file) return -1;
  list.clear();
  char line[cFieldReader::kTextSize];
  LineReader reader(file.get(), line, sizeof line);
  sFileInfo info;
  for (LineReader::Result result; (result = reader.Next()) != LineReader::kEnd;) {
    if (result == LineReader::kTooLong) {
      WriteLogFlush("[ERROR] %s line %d: 260 characters or more, skipped\n", list_file, reader.LineNumber());
      continue;
    }
    if (!ReadFileInfo(line, reader.Length(), info)) {
      WriteLogFlush("[ERROR] %s line %d: not a file list line, skipped\n", list_file, reader.LineNumber());
      continue;
    }
    list.push_back(info);
  }
  return static_cast<int>(list.size());
}

}  // namespace

int cFileScanner::ReadListFile(const char* list_file, LocalList& list) { return ReadList(list_file, list); }

int cFileScanner::ReadListFile(const char* list_file, FileInfoList& list) {
  return ReadList(list_file, list);
}
