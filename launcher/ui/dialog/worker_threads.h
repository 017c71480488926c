// The main window's update workers, and how the window stops them.
//
// Implements: WorkerThreads, which starts each update run on a detached
// thread of its own, and parking: the window never ends or resumes a
// worker; it parks it, and from then on the worker's next call into the
// window blocks for good (StopIfParked) and changes nothing. A new worker
// first waits, on its own thread, until the previous one is quiet (its run
// returned or it blocked for good), so two runs never use the update object
// at once and the window thread never waits for a worker.
//
// Does not implement: the calls into the window (CLauncherDlg checks
// StopIfParked at each of them and drops queued calls of parked workers).
// Parked workers stay blocked until the process ends; everything they can
// block on lives in their WorkerSlot, which each worker holds itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class WorkerSlot {
 public:
  bool parked() const { return parked_.load(std::memory_order_acquire); }

 private:
  friend class WorkerThreads;

  std::atomic<bool> parked_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;     // the run returned
  bool stopped_ = false;   // blocked for good in a call into the window
};

class WorkerThreads {
 public:
  using Slot = std::shared_ptr<WorkerSlot>;

  // Window thread: starts RUN on a new thread as the current worker. RUN
  // begins once the previous worker is quiet. False when no thread could be
  // made.
  bool Start(std::function<void()> run);
  // Window thread: parks the current worker, if there is one.
  void ParkCurrent();
  // Whether a worker may still be running code (not ended, not blocked for
  // good), parked or not.
  bool AnyActive() const;

  // The worker running on the calling thread, or null for other threads.
  static Slot Caller();
  // Blocks the calling thread for good when SLOT is a parked worker.
  static void StopIfParked(const Slot& slot);

 private:
  Slot current_;            // window thread only
  mutable std::mutex lock_;
  std::vector<Slot> all_;   // every worker started
};
