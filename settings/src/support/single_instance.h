// One settings window per game folder.
//
// Implements: the settings program's claim on its game folder, an advisory
// lock (flock) on ".quorvanel-settings.lock" in the folder that is held while
// the program runs, and beside it a door, a Unix socket in $XDG_RUNTIME_DIR
// named after the folder's device and inode, through which others ask the
// program to come to the front; and the asking side, for the launcher and for
// a second settings program of the same folder. The door works whatever
// window system the program draws on, which a search by window title does not.
//
// Does not implement: bringing the window forward (the program does that
// when asked); folders on different machines (the lock is local).
#pragma once

#include <string>

namespace settings::instance {

class FolderClaim {
 public:
  // Claims FOLDER, and opens the door when the claim is ours. A folder where
  // the lock file cannot be made (read-only) is claimed without a lock, and
  // without $XDG_RUNTIME_DIR there is no door: the program then simply runs.
  explicit FolderClaim(const std::string& folder);
  ~FolderClaim();
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;

  // False when another program holds the folder's claim.
  bool held() const { return held_; }

  // Answers every request to come forward that came since the last call and
  // tells whether there was one. Never blocks for long: call it once a frame.
  bool ComeForwardAsked();

 private:
  bool held_ = true;
  int lock_fd_ = -1;
  int door_fd_ = -1;
  std::string door_path_;
};

// Asks the settings program that holds FOLDER's claim to come to the front,
// waiting up to TIMEOUT_MS for its answer. True when it answered.
bool AskToComeForward(const std::string& folder, int timeout_ms = 2000);

}  // namespace settings::instance
