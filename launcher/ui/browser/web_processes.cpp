// EndWebProcesses: see web_processes.h.
#include "launcher/ui/browser/web_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/unique_fd.h"

namespace {

// The parent and state of process PID from /proc/PID/stat; false when it is
// gone.
bool ReadParent(pid_t pid, pid_t* parent, char* state) {
  // The buffer is ample: the fixed text and a decimal pid take far fewer than 64 bytes.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  platform::files::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char line[512];
  // One byte stays free for the terminator. A longer line is cut, which does no harm because the
  // state and the parent follow directly after the name.
  const ssize_t size = ::read(fd.get(), line, sizeof line - 1);
  fd.reset();
  if (size <= 0) return false;
  line[size] = '\0';
  // "pid (comm) state ppid ...": the name may hold spaces and brackets.
  const char* close = std::strrchr(line, ')');
  int ppid = 0;
  // Scanning starts after the last bracket, so brackets inside the name cannot shift the fields:
  // "812 (a) b) S 640 ..." gives state S and parent 640.
  if (close == nullptr || std::sscanf(close + 1, " %c %d", state, &ppid) != 2) return false;
  *parent = ppid;
  return true;
}

// Whether PID runs one of WebKit's helper programs.
bool IsWebKitHelper(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(pid));
  char target[4096];
  const ssize_t size = ::readlink(path, target, sizeof target - 1);
  // The link cannot be read for a process that has gone or is closed to this user; such a process
  // counts as no helper.
  if (size <= 0) return false;
  target[size] = '\0';
  const char* slash = std::strrchr(target, '/');
  // Only the start of the file name is compared, so "/usr/lib/WebKitWebProcess" matches, and so
  // does a name to which the kernel has added " (deleted)".
  return std::strncmp(slash != nullptr ? slash + 1 : target, "WebKit", 6) == 0;
}

}  // namespace

int EndWebProcesses() {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  const pid_t self = ::getpid();
  int ended = 0;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    // Only names that are numbers throughout are processes: "self" leaves end at the start of the
    // name and is skipped.
    if (end == entry->d_name || *end != '\0' || number <= 0) continue;
    const auto pid = static_cast<pid_t>(number);
    pid_t parent = 0;
    char state = 0;
    // The parent test comes before the exe link is read, so that link is followed for this
    // process's own live children only. A zombie still accepts a signal and would be counted if
    // its state were not tested.
    if (!ReadParent(pid, &parent, &state) || parent != self || state == 'Z' || !IsWebKitHelper(pid)) continue;
    if (::kill(pid, SIGKILL) == 0) ++ended;
  }
  ::closedir(proc);
  return ended;
}
