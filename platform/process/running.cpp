// The user's running programs from /proc, and ending one through a pidfd.
//
// A program is known by the base name of its executable (/proc/PID/exe),
// which, unlike "comm", is not cut to 15 characters; a replaced or deleted
// file shows as "NAME (deleted)" there and is still known as NAME. Where the
// link cannot be read (a process that forbids it), argv[0] stands in.
// Zombies are not running programs. Only processes whose real user is ours
// are listed or ended, also when we run as root. The executable file itself
// is known by the device and inode that stat() of /proc/PID/exe gives, which
// stay those of the file the program runs even after it was replaced.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/files/unique_fd.h"
#include "platform/process/process.h"

namespace platform::process {

namespace {

std::string base_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// /proc/PID/exe without " (deleted)"; empty where it cannot be read.
std::string exe_path(pid_t pid) {
  char target[4096];
  const ssize_t length = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
  std::string path(target, static_cast<std::size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

// What is known of PID's executable: its path and file, else argv[0]'s name.
RunningProgram program_of(pid_t pid) {
  RunningProgram program{pid, {}};
  program.exe_path = exe_path(pid);
  if (program.exe_path.empty()) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    program.exe_name = base_name(argv0);
    return program;
  }
  program.exe_name = base_name(program.exe_path);
  struct stat file = {};
  if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &file) == 0) {
    program.exe_device = file.st_dev;
    program.exe_inode = file.st_ino;
  }
  return program;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// Whether PID still runs what EXPECTED says: its name, and its file where
// that is known.
bool still_runs(pid_t pid, const RunningProgram& expected) {
  const RunningProgram now = program_of(pid);
  if (now.exe_name != expected.exe_name) return false;
  if (expected.exe_inode == 0) return true;
  return now.exe_device == expected.exe_device && now.exe_inode == expected.exe_inode;
}

// Sends SIGKILL to PID when it is ours and, when EXPECTED is given, still
// runs that program. The pidfd is opened first, so whatever is checked
// afterwards belongs to the process that receives the signal, or the signal
// fails because that process has gone.
bool kill_checked(pid_t pid, const RunningProgram* expected) {
  files::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) return false;
  const Status status = status_of(pid);
  int err = 0;
  if (!status.ours) {
    err = EPERM;
  } else if (!status.alive || (expected != nullptr && !still_runs(pid, *expected))) {
    err = ESRCH;
  } else if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) != 0) {
    err = errno;
  }
  pidfd.reset();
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
    RunningProgram program = program_of(*pid);
    if (program.exe_name.empty()) continue;  // a kernel thread, or gone meanwhile
    programs.push_back(std::move(program));
  }
  ::closedir(proc);
  return programs;
}

bool runs_from(const RunningProgram& program, const std::string& path) {
  if (program.exe_inode == 0 || program.exe_path.empty()) return false;
  struct stat file = {};
  if (::stat(path.c_str(), &file) == 0 && file.st_dev == program.exe_device &&
      file.st_ino == program.exe_inode)
    return true;
  struct stat folder = {}, exe_folder = {};
  return ::stat(folder_of(path).c_str(), &folder) == 0 &&
         ::stat(folder_of(program.exe_path).c_str(), &exe_folder) == 0 && same_file(folder, exe_folder);
}

bool kill_process(pid_t pid) { return kill_checked(pid, nullptr); }

bool kill_process(const RunningProgram& program) { return kill_checked(program.pid, &program); }

}  // namespace platform::process
