// BuildDownloadList with 100,000 server entries against 100,000 local
// records, compared in the same run with merely parsing both lists; and the
// search from the start of the local list per entry, on a tenth of the
// entries, to show what the index saves.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/patch_files/bench_support.h"
#include "launcher/patch/file_scanner.h"
#include "platform/files/unique_file.h"
#include "tests/support/update_object/test_update.h"

namespace {

constexpr int kEntries = 100000;

std::string Line(const std::string& name, const char* time, int size, int zip_size, const std::string& archive) {
  char line[260];
  std::snprintf(line, sizeof line, "%s\x03%s\x03%d\x03%d\x03%s\n", name.c_str(), time, size, zip_size,
                archive.c_str());
  return line;
}

}  // namespace

int main() {
  unsetenv("TZ");  // as on a desktop: the zone from /etc/localtime
  patch_bench::ScratchFolder folder("download_list_bench");
  std::filesystem::current_path(folder.path());
  {
    const platform::files::UniqueFile server(std::fopen("files.lst", "w"));
    const platform::files::UniqueFile local(std::fopen("filelist.local", "w"));
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = "./data/d" + std::to_string(i % 1000) + "/File" + std::to_string(i) + ".dat";
      std::string local_name = name;
      if (i % 3 == 0) {
        for (char& c : local_name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      }
      const int size = 1000 + i;
      std::fputs(Line(name, "20120703123456", size, 500, "./data/z" + std::to_string(i) + ".zip").c_str(),
                 server.get());
      // Every tenth local file differs in size, so about a tenth is fetched.
      std::fputs(Line(local_name, "20120703123400", i % 10 ? size : size + 1, 0, local_name).c_str(),
                 local.get());
    }
  }

  cFileScanner scanner;
  test_support::TestUpdate update;
  LocalList local_list;
  FileInfoList server_list;
  FileInfoList download;
  int total = 0;

  const double parse = patch_bench::BestSeconds(3, [&] {
    scanner.ReadListFile("filelist.local", local_list);
    scanner.ReadListFile("files.lst", server_list);
  });
  const double build = patch_bench::BestSeconds(3, [&] {
    scanner.ReadListFile("filelist.local", local_list);
    update.BuildDownloadList("files.lst", download, local_list, total);
  });
  std::printf("%zu of %d entries outdated, %d archive bytes\n", download.size(), kEntries, total);
  patch_bench::PrintRatio("read local list + BuildDownloadList", build, "parsing both lists", parse, 2.0);

  const double linear = patch_bench::BestSeconds(1, [&] {
    for (int i = 0; i < kEntries / 10; ++i) update.IsOutdated(server_list[static_cast<std::size_t>(i)], local_list);
  });
  std::printf("searching the local list from its start for %d entries: %.3f s (about %.1f s for all)\n",
              kEntries / 10, linear, linear * 10 * 2);  // later entries lie deeper: about twice per entry
  return 0;
}
