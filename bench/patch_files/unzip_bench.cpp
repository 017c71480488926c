// UnzipArchive of a 200 MiB archive, compared in the same run with
// "unzip -o -q" of the same archive into the same folder.
#include <minizip/zip.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/patch_files/bench_support.h"
#include "tests/support/update_object/test_update.h"

namespace {

constexpr int kFiles = 200;
constexpr std::size_t kFileSize = 1 << 20;

// Data that compresses about as well as game files: runs of a small
// alphabet mixed with random bytes.
std::vector<char> FileData(std::mt19937& random) {
  std::vector<char> data(kFileSize);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const unsigned r = random();
    data[i] = (r & 3) ? static_cast<char>('a' + (r >> 8) % 8) : static_cast<char>(r >> 16);
  }
  return data;
}

}  // namespace

int main() {
  unsetenv("TZ");  // as on a desktop: the zone from /etc/localtime
  patch_bench::ScratchFolder folder("unzip_bench");
  const std::filesystem::path game = folder.path() / "game";
  std::filesystem::create_directories(game / "data");
  const std::string archive = (game / "data" / "big.zip").string();
  {
    std::mt19937 random(7);
    zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    for (int i = 0; i < kFiles; ++i) {
      const std::vector<char> data = FileData(random);
      zip_fileinfo info{};
      info.tmz_date = tm_zip{56, 34, 12, 3, 6, 2012};
      const std::string name = "file" + std::to_string(i) + ".dat";
      zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8, 6);
      zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
      zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
  }
  std::printf("archive: %d MiB unpacked, %.1f MiB packed\n", kFiles * static_cast<int>(kFileSize >> 20),
              static_cast<double>(std::filesystem::file_size(archive)) / (1 << 20));

  test_support::TestUpdate update;
  std::snprintf(update.m_szWorkDir, sizeof update.m_szWorkDir, "%s", game.c_str());
  bool unpacked = true;
  const double ours = patch_bench::BestSeconds(3, [&] { unpacked = update.UnzipArchive("./data/big.zip") && unpacked; });
  const std::string unzip = "unzip -o -q " + archive + " -d " + (game / "data").string();
  const double theirs = patch_bench::BestSeconds(3, [&] { patch_bench::RunShell(unzip); });
  if (!unpacked) std::printf("UnzipArchive failed\n");
  patch_bench::PrintRatio("UnzipArchive of 200 MiB", ours, "unzip -o -q", theirs, 1.25);
  return 0;
}
