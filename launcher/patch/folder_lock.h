// One update per game folder at a time.
//
// Implements: FolderLock, an advisory lock held by an update run on its game
// folder for as long as the run works there: an open file description lock
// (F_OFD_SETLK, whole file, for writing) on the lock file kFolderLockName in
// the folder, which holds the holder's process id as decimal text. A second
// run, of this process or another, does not get it and learns that id. The
// lock goes with the holder: when the object is destroyed (the file is
// removed first, while still locked) or when its process ends (the file
// stays, with a stale id that the next holder replaces).
//
// The lock file cannot be touched by the patch server: its name is longer
// than any entry of the delete list can be, the file list records that name
// it are skipped, and the local scan leaves it out.
//
// Does not implement: waiting for the lock, or a lock that survives on file
// systems without OFD locks (the run then goes on unguarded, with a reason).
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/files/unique_fd.h"

// The lock file's name in the game folder: hidden, and longer than a
// delete list entry may be.
inline constexpr char kFolderLockName[] = ".quorvanel-one-update-at-a-time.lock";

// What a run that finds the folder busy says (status line and box): that
// another update of the folder runs, with HOLDER's process id when known.
std::string FolderBusyText(pid_t holder);

// True when PATH (relative to the game folder, with or without a leading
// "./") names the lock file, in any letter case.
bool IsFolderLockPath(const char* path);

class FolderLock {
 public:
  enum class State {
    kHeld,       // this object holds the folder
    kBusy,       // another run holds it (holder_pid(), 0 when unknown)
    kUnguarded,  // the lock file cannot be made or locked (problem())
  };

  // Tries once to lock FOLDER (no trailing separator); never waits for
  // another holder.
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  State state() const { return state_; }
  const std::string& folder() const { return folder_; }
  pid_t holder_pid() const { return holder_pid_; }
  const std::string& problem() const { return problem_; }

 private:
  // One attempt: true when it settled the state, false when the file was
  // replaced under it (a holder that just ended) and it must be tried again.
  bool TryLock(const std::string& path);

  std::string folder_;
  std::string path_;
  platform::files::UniqueFd fd_;
  State state_ = State::kUnguarded;
  pid_t holder_pid_ = 0;
  std::string problem_;
};
