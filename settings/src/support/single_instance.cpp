// The folder's claim: flock on a file in the folder, a Unix socket as its door.
#include "settings/src/support/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace settings::instance {
namespace {

constexpr const char* kLockFile = ".quorvanel-settings.lock";
constexpr std::string_view kRequest = "come forward\n";
constexpr std::string_view kAnswer = "ok\n";

// The door of FOLDER: one per folder (its device and inode, so two names of
// one folder share it) in the user's runtime folder. Empty without one, or
// when the path would not fit a socket address.
std::string DoorPath(const std::string& folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime == nullptr || runtime[0] != '/' || ::stat(folder.c_str(), &info) != 0) return "";
  char name[64];
  std::snprintf(name, sizeof name, "/quorvanel-settings-%llx-%llx",
                static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino));
  std::string path = std::string(runtime) + name;
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return "";
  return path;
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);  // DoorPath checked the size
  return address;
}

// Reads into TEXT until it holds SIZE bytes or TIMEOUT_MS pass.
bool ReadWithin(int fd, std::string* text, std::size_t size, int timeout_ms) {
  char buffer[32];
  while (text->size() < size) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, timeout_ms) <= 0) return false;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    text->append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace

FolderClaim::FolderClaim(const std::string& folder) {
  const std::string lock_path = folder + "/" + kLockFile;
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    held_ = errno != EWOULDBLOCK;  // any other failure leaves the folder unclaimed: run anyway
    if (!held_) return;
  }
  door_path_ = DoorPath(folder);
  if (door_path_.empty()) return;
  door_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (door_fd_ < 0) return;
  // Ours while we hold the lock: a door left by a program that was killed
  // is taken over.
  ::unlink(door_path_.c_str());
  const sockaddr_un address = Address(door_path_);
  if (::bind(door_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(door_fd_, 4) != 0) {
    ::close(door_fd_);
    door_fd_ = -1;
    door_path_.clear();
  }
}

FolderClaim::~FolderClaim() {
  if (door_fd_ >= 0) {
    ::unlink(door_path_.c_str());
    ::close(door_fd_);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock; the file stays for the next program
}

bool FolderClaim::ComeForwardAsked() {
  if (door_fd_ < 0) return false;
  bool asked = false;
  for (;;) {
    const int caller = ::accept4(door_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (caller < 0) return asked;  // EAGAIN: nobody else is waiting
    std::string request;
    // A caller that connected has already written its line; a silent one
    // costs at most this frame's 100 ms.
    if (ReadWithin(caller, &request, kRequest.size(), 100) && request == kRequest) {
      asked = true;
      (void)!::send(caller, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
    }
    ::close(caller);
  }
}

bool AskToComeForward(const std::string& folder, int timeout_ms) {
  const std::string path = DoorPath(folder);
  if (path.empty()) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_un address = Address(path);
  std::string answer;
  const bool answered =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kRequest.size()) &&
      ReadWithin(fd, &answer, kAnswer.size(), timeout_ms) && answer == kAnswer;
  ::close(fd);
  return answered;
}

}  // namespace settings::instance
