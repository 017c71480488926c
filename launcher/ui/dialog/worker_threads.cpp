// WorkerThreads: detached workers, parked for good.
#include "launcher/ui/dialog/worker_threads.h"

#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "launcher/app/update_log.h"

namespace {

// Set as the first step of each thread made by Start and null on other threads, which is how
// Caller tells a worker from the window thread.
thread_local WorkerThreads::Slot t_worker;

}  // namespace

bool WorkerThreads::Start(std::function<void()> run) {
  Slot slot = std::make_shared<WorkerSlot>();
  Slot previous = current_;
  try {
    std::thread([slot, previous, run = std::move(run)] {
      t_worker = slot;
      if (previous != nullptr) {
        std::unique_lock<std::mutex> guard(previous->lock_);
        previous->changed_.wait(guard, [&] { return previous->ended_ || previous->stopped_; });
      }
      run();
      {
        std::lock_guard<std::mutex> guard(slot->lock_);
        // Set under the lock so that a successor cannot miss the wake between testing the flags
        // and going to sleep.
        slot->ended_ = true;
      }
      slot->changed_.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    WriteLogFlush("[ERROR] Can't start the update thread: %s\n", error.what());
    return false;
  }
  // Replaced only once the thread exists: after a failed start the previous worker stays current,
  // and the next Start still waits for it.
  current_ = slot;
  std::lock_guard<std::mutex> guard(lock_);
  all_.push_back(std::move(slot));
  return true;
}

void WorkerThreads::ParkCurrent() {
  if (current_ != nullptr) current_->parked_.store(true, std::memory_order_release);
}

bool WorkerThreads::AnyActive() const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const Slot& slot : all_) {
    std::lock_guard<std::mutex> slot_guard(slot->lock_);
    if (!slot->ended_ && !slot->stopped_) return true;
  }
  return false;
}

WorkerThreads::Slot WorkerThreads::Caller() { return t_worker; }

void WorkerThreads::StopIfParked(const Slot& slot) {
  if (slot == nullptr || !slot->parked()) return;
  std::unique_lock<std::mutex> guard(slot->lock_);
  // Counts as quiet from here on: a successor waiting in Start may run, and AnyActive skips this
  // slot. The endless wait below gives up the lock while it sleeps, so both can still take it.
  slot->stopped_ = true;
  slot->changed_.notify_all();
  // Nothing ever resumes a parked worker.
  for (;;) slot->changed_.wait(guard);
}
