// A folder that one test process sees read-only, as on a read-only file system.
//
// Implements: ReadOnlyFolder::Enter() moves the calling process into a mount
// namespace of its own (unshare; root or CAP_SYS_ADMIN, else through a user
// namespace where the kernel permits one) and mounts the folder read-only
// over itself there: writes below it fail with EROFS ("Read-only file
// system") in this process and in the programs it starts, and nowhere else.
// The destructor unmounts it again, so that the test can clean up. Runs as
// root and as a plain user alike, where chmod would not stop root.
//
// Does not implement: anything for other threads or processes already
// running; use it only in a process of its own (a test that begins with
// QUORVANEL_IN_OWN_FOLDER()). When the system permits no namespace, Enter()
// returns false with the reason, and the test skips with it.
//
//   QUORVANEL_IN_OWN_FOLDER();
//   test_support::ReadOnlyFolder read_only(folder);
//   std::string why;
//   if (!read_only.Enter(&why)) QUORVANEL_SKIP_IN_OWN_FOLDER(why);
#pragma once

#include <string>

namespace test_support {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {}
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool Enter(std::string* why);

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace test_support
