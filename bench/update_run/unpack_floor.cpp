// The unpacking half of the update run benchmark's floor: every archive of a
// patch tree inflated and written on THREADS threads, with nothing else.
//
//   update_bench_unpack ROOT LIST OUT THREADS
//
// LIST names one archive a line, relative to ROOT ("data/map/a.dat.zip"),
// largest first so that the threads end together; each archive's entries are
// written beside its path under OUT ("OUT/data/map/a.dat"), whose folders
// exist. The archives are read from the page cache of an earlier pass: what
// is left is inflating and writing, with no process per archive (as unzip
// has), no fetch and no checks.
//
// Does not implement: entry paths with folders, file times, anything the
// launcher checks.
#include <fcntl.h>
#include <minizip/unzip.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_failed{false};

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool Unpack(const std::string& archive, const std::string& folder, std::vector<char>& buffer) {
  unzFile zip = unzOpen64(archive.c_str());
  if (zip == nullptr) return false;
  bool ok = true;
  for (int more = unzGoToFirstFile(zip); ok && more == UNZ_OK; more = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(zip) != UNZ_OK) {
      ok = false;
      break;
    }
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ok = fd >= 0;
    for (int got = 1; ok && got > 0;) {
      got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
      ok = got >= 0 && WriteAll(fd, buffer.data(), static_cast<std::size_t>(got));
    }
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  }
  unzClose(zip);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: update_bench_unpack ROOT LIST OUT THREADS\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string out = argv[3];
  const int threads = std::atoi(argv[4]);
  std::vector<std::string> archives;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) archives.push_back(line);
  }
  if (threads < 1 || archives.empty()) {
    std::fprintf(stderr, "update_bench_unpack: nothing to do\n");
    return 2;
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::vector<char> buffer(256 * 1024);
      for (std::size_t i = next++; i < archives.size() && !g_failed; i = next++) {
        const std::string& archive = archives[i];
        const std::size_t slash = archive.rfind('/');
        const std::string folder = slash == std::string::npos ? out : out + "/" + archive.substr(0, slash);
        if (!Unpack(root + "/" + archive, folder, buffer)) {
          std::fprintf(stderr, "update_bench_unpack: cannot unpack %s\n", archive.c_str());
          g_failed = true;
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  return g_failed ? 1 : 0;
}
