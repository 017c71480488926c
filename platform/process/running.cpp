// The user's running programs from /proc, and ending one through a pidfd.
//
// A program is known by the base name of its executable (/proc/PID/exe),
// which, unlike "comm", is not cut to 15 characters; a replaced or deleted
// file shows as "NAME (deleted)" there and is still known as NAME. Where the
// link cannot be read (a process that forbids it), argv[0] stands in.
// Zombies are not running programs. Only processes whose real user is ours
// are listed or ended, also when we run as root.
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/process/process.h"

namespace platform::process {

namespace {

std::string base_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string exe_name(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  char target[4096];
  ssize_t length = ::readlink((proc + "/exe").c_str(), target, sizeof target);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof target) {
    std::string name = base_name(std::string(target, static_cast<std::size_t>(length)));
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
    return name;
  }
  std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(cmdline, argv0, '\0');
  return base_name(argv0);
}

struct Status {
  bool alive = false;  // neither a zombie nor dead
  bool ours = false;   // its real user is our real user
};

// What /proc/PID/status says; both false when the process is gone.
Status status_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  Status status;
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "State:") {
      char state = 0;
      if (fields >> state) status.alive = state != 'Z' && state != 'X';
    } else if (key == "Uid:") {
      uid_t real = 0;
      status.ours = (fields >> real) && real == ::getuid();
      break;  // State comes before Uid
    }
  }
  return status;
}

std::optional<pid_t> pid_of(const char* name) {
  if (*name == '\0') return std::nullopt;
  pid_t pid = 0;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    pid = pid * 10 + (*c - '0');
  }
  return pid;
}

// Sends SIGKILL to PID when it is ours and, when EXPECTED_NAME is given, still
// runs that program. The pidfd is opened first, so whatever is checked
// afterwards belongs to the process that receives the signal, or the signal
// fails because that process has gone.
bool kill_checked(pid_t pid, const std::string* expected_name) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  const Status status = status_of(pid);
  int err = 0;
  if (!status.ours) {
    err = EPERM;
  } else if (!status.alive || (expected_name != nullptr && exe_name(pid) != *expected_name)) {
    err = ESRCH;
  } else if (::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) != 0) {
    err = errno;
  }
  ::close(pidfd);
  errno = err;
  return err == 0;
}

}  // namespace

std::vector<RunningProgram> list_running() {
  std::vector<RunningProgram> programs;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return programs;
  while (const dirent* entry = ::readdir(proc)) {
    std::optional<pid_t> pid = pid_of(entry->d_name);
    if (!pid) continue;
    if (Status status = status_of(*pid); !status.alive || !status.ours) continue;
    std::string name = exe_name(*pid);
    if (name.empty()) continue;  // a kernel thread, or gone meanwhile
    programs.push_back(RunningProgram{*pid, std::move(name)});
  }
  ::closedir(proc);
  return programs;
}

bool kill_process(pid_t pid) { return kill_checked(pid, nullptr); }

bool kill_process(const RunningProgram& program) { return kill_checked(program.pid, &program.exe_name); }

}  // namespace platform::process
