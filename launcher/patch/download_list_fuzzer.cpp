// Fuzzes the comparison of a whole server file list with a local one:
// BuildDownloadList with its line reading, name matching, time parsing and
// IsTimeOutdated, in a zone with daylight saving so that every time test
// runs. Its answer must equal the plain rule it stands for: every record the
// list may name, in list order, for which IsOutdated (a search of the local
// list from its start) says so, and their archive sizes added up.
//
// Input: two bytes give the length of the local list ("filelist.local"),
// which follows; the rest is the server list.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/patch/file_info_line.h"
#include "launcher/patch/file_scanner.h"
#include "launcher/patch/inside_path.h"
#include "launcher/patch/line_reader.h"
#include "launcher/patch/patch_files_fuzz_support.h"
#include "platform/files/unique_file.h"
#include "tests/support/update_object/test_update.h"

namespace {

const char* WithoutDotSlash(const char* path) { return std::strncmp(path, "./", 2) == 0 ? path + 2 : path; }

// The records the server list may name, read as BuildDownloadList reads it.
FileInfoList AllowedRecords(const char* list_file) {
  FileInfoList records;
  const platform::files::UniqueFile file(std::fopen(list_file, "r"));
  if (!file) std::abort();
  std::string line(10240, '\0');
  LineReader reader(file.get(), line.data(), line.size());
  for (LineReader::Result result; (result = reader.Next()) != LineReader::kEnd;) {
    sFileInfo record;
    if (result == LineReader::kTooLong || !ReadFileInfo(line.data(), reader.Length(), record)) continue;
    if (!IsInsidePath(WithoutDotSlash(record.szName)) || !IsInsidePath(WithoutDotSlash(record.szArchive)))
      continue;
    records.push_back(record);
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool zone = [] {
    ::setenv("TZ", "XST-1XDT,J60/0,J300/0", 1);
    ::tzset();
    return true;
  }();
  (void)zone;
  static patch_files_fuzz::Sandbox sandbox;
  if (size < 2) return 0;
  const std::size_t local_size = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
  const char* text = reinterpret_cast<const char*>(data + 2);
  sandbox.Write(sandbox.game() / "filelist.local", std::string(text, local_size));
  sandbox.Write(sandbox.game() / "files.lst", std::string(text + local_size, size - 2 - local_size));

  test_support::TestUpdate update;
  LocalList local;
  cFileScanner scanner;
  if (scanner.ReadListFile("filelist.local", local) < 0) std::abort();
  FileInfoList download;
  int total = -1;
  if (!update.BuildDownloadList("files.lst", download, local, total)) std::abort();

  long long expected_total = 0;
  std::size_t next = 0;
  for (const sFileInfo& record : AllowedRecords("files.lst")) {
    if (!update.IsOutdated(record, local)) continue;
    if (next >= download.size() || std::memcmp(&download[next], &record, sizeof record) != 0) std::abort();
    ++next;
    expected_total += record.nZipSize;
  }
  if (next != download.size()) std::abort();
  if (total != static_cast<int>(std::clamp<long long>(expected_total, INT_MIN, INT_MAX))) std::abort();
  return 0;
}
