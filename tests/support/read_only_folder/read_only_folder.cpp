// A read-only view of a folder in a private mount namespace: see read_only_folder.h.
#include "tests/support/read_only_folder/read_only_folder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/unique_fd.h"

namespace test_support {
namespace {

// Makes one folder read-only for the calling process by mounting it over itself in a mount
// namespace of its own. Enter() runs the steps in a fixed order: new namespace, private
// propagation, bind mount, read-only remount. It sets mounted_ after the last step, so a repeated
// call succeeds at once and the destructor unmounts only after a complete Enter().
bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

// The text goes out in a single write() because the kernel takes an id map in one piece; a short
// write counts as failure.
bool WriteProcFile(const char* path, const std::string& text) {
  const platform::files::UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
  return fd && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A mount namespace, directly or inside a user namespace in which this
// user is root.
bool EnterMountNamespace(std::string* why) {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  // Kept because the second unshare() overwrites errno; the message reports why the direct way
  // failed.
  const int direct = errno;
  // Read before the user namespace exists: inside it, until the maps are written, these calls
  // return the overflow id.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return Fail(why, std::string("unshare of the mount namespace not permitted: ") + std::strerror(direct));
  }
  // An unprivileged process may write gid_map only after setgroups is denied, so the order
  // matters. For user 1000 the map "0 1000 1" makes id 0 inside stand for 1000 outside, for a
  // range of one id.
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return Fail(why, std::string("cannot map the user into its namespace: ") + std::strerror(errno));
  }
  return true;
}

}  // namespace

bool ReadOnlyFolder::Enter(std::string* why) {
  if (mounted_) return true;
  if (!EnterMountNamespace(why)) return false;
  // Mounts made here must not reach the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Fail(why, std::string("cannot make the mounts private: ") + std::strerror(errno));
  }
  // Two calls are needed because the first bind mount ignores a read-only flag. The remount with
  // MS_BIND then changes this mount alone, not the file system beneath it.
  if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return Fail(why, "cannot mount " + folder_ + " read-only: " + std::strerror(errno));
  }
  mounted_ = true;
  return true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
  // MNT_DETACH takes the mount out of the tree even while files in it are still open.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace test_support
