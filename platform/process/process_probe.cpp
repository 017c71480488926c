// Test helper: records how it was started, then optionally stays running.
//
// Writes to the file named by QV_PROBE_OUT (whole, through a rename):
//   pid N
//   sid N
//   fds 0 1 2          (the descriptors it inherited)
//   then one line per argument.
// With QV_PROBE_SLEEP=S it then sleeps S seconds.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  std::string fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(dir)) continue;
      fds += ' ';
      fds += entry->d_name;
    }
    closedir(dir);
  }

  const char* out = std::getenv("QV_PROBE_OUT");
  if (out == nullptr) return 2;
  const std::string tmp = std::string(out) + ".tmp";
  FILE* file = std::fopen(tmp.c_str(), "w");
  if (file == nullptr) return 3;
  std::fprintf(file, "pid %d\nsid %d\nfds%s\n", static_cast<int>(getpid()), static_cast<int>(getsid(0)), fds.c_str());
  for (int i = 0; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
  if (std::fclose(file) != 0 || std::rename(tmp.c_str(), out) != 0) return 4;

  if (const char* seconds = std::getenv("QV_PROBE_SLEEP")) sleep(static_cast<unsigned>(std::atoi(seconds)));
  return 0;
}
