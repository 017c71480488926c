// MakeListFile over a folder of 100,000 files in 1,000 folders, compared in
// the same run with find listing path, time and size of every file.
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/patch_files/bench_support.h"
#include "launcher/patch/file_scanner.h"

int main() {
  setenv("TZ", "Europe/Berlin", 1);
  patch_bench::ScratchFolder folder("scan_bench");
  const std::filesystem::path game = folder.path() / "game";
  for (int d = 0; d < 1000; ++d) {
    const std::filesystem::path sub = game / ("d" + std::to_string(d / 100)) / ("s" + std::to_string(d));
    std::filesystem::create_directories(sub);
    for (int f = 0; f < 100; ++f) std::ofstream(sub / ("file" + std::to_string(f) + ".dat")) << f;
  }
  std::filesystem::current_path(game);
  cFileScanner scanner;
  const std::string list = (folder.path() / "filelist.local").string();
  scanner.MakeListFile(list.c_str(), "*.*");  // warm the caches for both
  const double ours = patch_bench::BestSeconds(5, [&] { scanner.MakeListFile(list.c_str(), "*.*"); });
  const std::string find = "find " + game.string() + " -type f -printf '%p %T@ %s\\n' > " +
                           (folder.path() / "find.out").string();
  const double theirs = patch_bench::BestSeconds(5, [&] { patch_bench::RunShell(find); });
  patch_bench::PrintRatio("MakeListFile of 100,000 files", ours, "find -printf", theirs, 1.5);
  return 0;
}
