// Fuzzes the local file list: a scan of a game folder whose files have any
// names, written by MakeListFile and read back by ReadListFile. The records
// read must be exactly those of the files whose names a line can carry (no
// line break, field separator or "\", a line shorter than 260 characters): each
// its path (without blanks, as every list field is read), time and size; the
// update runs' lock file is no client file and never listed. The compact list
// read from the same file holds the same paths, sizes and times.
// No file name may forge a record of another file or lose one.
//
// Input: paths below the game folder separated by NUL bytes ("/" between
// folders; empty, "." and ".." components are left out).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "launcher/patch/file_info_line.h"
#include "launcher/patch/file_scanner.h"
#include "launcher/patch/folder_lock.h"
#include "launcher/patch/patch_files_fuzz_support.h"
#include "launcher/patch/patch_format.h"
#include "platform/files/unique_fd.h"

namespace {

// Makes the file at PATH (and its folders) with SIZE bytes; nothing when a
// component cannot be made.
void MakeFile(std::string_view path, std::size_t size) {
  std::string made;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start).substr(0, 255);
    start = end + 1;
    if (component.empty() || component == "." || component == "..") continue;
    if (!made.empty()) made += '/';
    made += component;
    if (start <= path.size()) {
      if (::mkdir(made.c_str(), 0755) != 0 && errno != EEXIST) return;
      continue;
    }
    const platform::files::UniqueFd fd(
        ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) return;
    const std::string bytes(size, 'x');
    if (::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  }
}

bool Listable(const std::string& path) { return path.find_first_of("\n\r\x03\\") == std::string::npos; }

// TEXT as a field of the list reads: without its blanks.
std::string Field(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

using Record = std::tuple<std::string, std::string, std::int32_t, std::int32_t, std::string>;

// What a mismatch is about, before the abort.
void Print(const char* title, const std::vector<Record>& records) {
  std::fprintf(stderr, "%s:\n", title);
  for (const auto& [name, time, size, zip_size, archive] : records) {
    std::fprintf(stderr, "  [%s] %s %d %d [%s]\n", name.c_str(), time.c_str(), size, zip_size,
                 archive.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool zone = [] {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    return true;
  }();
  (void)zone;
  static patch_files_fuzz::Sandbox sandbox;
  sandbox.Reset();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t count = 0;
  for (std::size_t start = 0; start < input.size() && count < 16; ++count) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    MakeFile(input.substr(start, end - start), count * 7 % 23);
    start = end + 1;
  }

  // Every file's record, its time one of its own, in whole seconds.
  std::vector<Record> expected;
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(".")) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().lexically_relative(".").string();
    const auto when = static_cast<std::time_t>(std::hash<std::string>()(path) % 2000000000);
    const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) std::abort();
    if (!Listable(path) || IsFolderLockPath(path.c_str())) continue;
    struct tm local {};
    if (::localtime_r(&times[1].tv_sec, &local) == nullptr) std::abort();
    char time_text[32];
    std::snprintf(time_text, sizeof time_text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const auto file_size = static_cast<std::int32_t>(entry.file_size());
    const std::string name = "./" + path;
    const std::size_t line = 2 * name.size() + std::strlen(time_text) + std::to_string(file_size).size() + 6;
    if (line >= 260) continue;
    expected.emplace_back(Field(name), time_text, file_size, 0, Field(name));
  }

  cFileScanner scanner;
  if (!scanner.MakeListFile(patch_format::kLocalList, "*.*")) std::abort();
  FileInfoList list;
  if (scanner.ReadListFile(patch_format::kLocalList, list) != static_cast<int>(list.size())) std::abort();
  // The compact list the runs compare with holds the same paths, sizes and
  // times, in the same order.
  LocalList compact;
  if (scanner.ReadListFile(patch_format::kLocalList, compact) != static_cast<int>(list.size())) std::abort();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const LocalEntry entry = compact[i];
    const platform::clock::SystemTime time = ReadListTime(list[i].szTime);
    if (std::strcmp(entry.szName, list[i].szName) != 0 || entry.nSize != list[i].nSize ||
        std::memcmp(&entry.time, &time, sizeof time) != 0) {
      std::abort();
    }
  }
  std::vector<Record> read;
  bool own_list = false;
  for (const sFileInfo& info : list) {
    if (std::strcmp(info.szName, "./filelist.local") == 0 && !own_list) {
      own_list = true;
      continue;
    }
    read.emplace_back(info.szName, info.szTime, info.nSize, info.nZipSize, info.szArchive);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(read.begin(), read.end());
  if (!own_list || read != expected) {
    Print("expected", expected);
    Print("read", read);
    std::abort();
  }
  sandbox.Check();
  return 0;
}
