// FolderLock: the OFD lock on the game folder's lock file, and the holder's
// process id written into it.
#include "launcher/patch/folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "launcher/patch/patch_format.h"
#include "platform/ascii_case/ascii_case.h"
#include "platform/files/files.h"

namespace {

// No delete list entry (a line without its line feed) can name the file.
static_assert(sizeof kFolderLockName - 1 >= patch_format::kMaxDeleteLine);

constexpr int kAttempts = 100;  // files replaced under us by holders that just ended
constexpr int kPidReads = 20;   // a holder writes its id right after it locked
constexpr auto kPidReadPause = std::chrono::milliseconds(5);

flock WholeFile(short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  return lock;
}

// The process id in the lock file FD; 0 when none is there (yet).
pid_t ReadPid(int fd) {
  char text[32];
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text, text + got, pid);
  if (error != std::errc() || pid <= 0 || end == text) return 0;
  return pid;
}

}  // namespace

std::string FolderBusyText(pid_t holder) {
  if (holder <= 0) return "Another update of this folder is running. Please Try Again Later.";
  return "Another update of this folder is running (process " + std::to_string(holder) +
         "). Please Try Again Later.";
}

bool IsFolderLockPath(const char* path) {
  // Every spelling of the one name in the folder itself: "./" and empty
  // parts are no folders.
  std::string_view rest(path);
  std::string_view name;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("/\\");
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (part.empty() || part == ".") continue;
    if (!name.empty()) return false;
    name = part;
  }
  return platform::ascii_case::EqualNoCase(name, kFolderLockName);
}

// The folder as it is spelled on disk: every spelling of one folder gets the
// same lock file.
FolderLock::FolderLock(const std::string& folder)
    : folder_(folder), path_(platform::files::resolve(folder) + "/" + kFolderLockName) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (TryLock(path_)) return;
  }
  state_ = State::kUnguarded;
  problem_ = path_ + " is replaced again and again";
}

FolderLock::~FolderLock() {
  if (!fd_) return;
  // Removed while still locked (fd_ closes after this): a run that opened
  // this file before waits for nothing, sees at its lock that the name has
  // gone, and starts anew.
  ::unlink(path_.c_str());
}

bool FolderLock::TryLock(const std::string& path) {
  // Never through a link: the file must be the folder's own.
  platform::files::UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  const int fd = file.get();
  if (!file) {
    problem_ = "cannot open " + path + ": " + std::strerror(errno);
    state_ = State::kUnguarded;
    return true;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    problem_ = path + " is not a plain file";
    state_ = State::kUnguarded;
    return true;
  }
  flock lock = WholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int error = errno;
    if (error == EAGAIN || error == EACCES) {
      state_ = State::kBusy;
      for (int read = 0; read < kPidReads && (holder_pid_ = ReadPid(fd)) == 0; ++read) {
        std::this_thread::sleep_for(kPidReadPause);
      }
    } else {
      problem_ = "cannot lock " + path + ": " + std::strerror(error);
      state_ = State::kUnguarded;
    }
    return true;
  }
  // A holder that ended between our open and our lock removed the file:
  // the lock is on a file nobody else will open.
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // The lock holds all the same; a second run just cannot name us.
    problem_ = "cannot write the process id into " + path + ": " + std::strerror(errno);
  }
  fd_ = std::move(file);
  state_ = State::kHeld;
  return true;
}
