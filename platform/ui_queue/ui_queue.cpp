// Queue: calls into the UI thread, woken once per batch.
#include "platform/ui_queue/ui_queue.h"

#include <utility>

namespace platform::ui_queue {

Queue::Queue(Waker waker) : waker_(std::move(waker)), ui_thread_(std::this_thread::get_id()) {}

Queue::~Queue() { Close(); }

bool Queue::Push(Entry entry) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return false;
    entries_.push_back(std::move(entry));
    if (!armed_) {
      armed_ = true;
      wake = true;
    }
  }
  // Called after the lock is released, so a waker may take its own locks or call the queue without
  // blocking on it.
  if (wake && waker_) waker_();
  return true;
}

bool Queue::Post(Call call) { return Push({std::move(call), nullptr}); }

bool Queue::Invoke(const Call& call) {
  // Waiting here would block the one thread that drains; the call therefore runs at once, ahead of
  // entries already queued.
  if (OnUiThread()) {
    if (closed()) return false;
    call();
    return true;
  }
  Waiter waiter;
  // The entry refers to CALL; it runs or is dropped before this returns.
  if (!Push({[&call] { call(); }, &waiter})) return false;
  std::unique_lock<std::mutex> guard(lock_);
  finished_.wait(guard, [&] { return waiter.done; });
  return waiter.ran;
}

void Queue::Finish(Waiter* waiter, bool ran) {
  if (waiter == nullptr) return;
  // Set under the lock: the waiter lives on the invoker's stack and is gone soon after it sees
  // done.
  std::lock_guard<std::mutex> guard(lock_);
  waiter->done = true;
  waiter->ran = ran;
  finished_.notify_all();
}

std::size_t Queue::Drain() {
  std::deque<Entry> batch;
  {
    std::lock_guard<std::mutex> guard(lock_);
    batch.swap(entries_);
    // Cleared together with the swap, so a call pushed while the batch runs wakes the owner again.
    armed_ = false;
  }
  std::size_t ran = 0;
  for (Entry& entry : batch) {
    if (closed()) {
      Finish(entry.waiter, false);
      continue;
    }
    entry.call();
    ++ran;
    Finish(entry.waiter, true);
  }
  return ran;
}

void Queue::Close() {
  std::deque<Entry> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    dropped.swap(entries_);
  }
  // Runs after the lock is released because Finish takes it and the mutex is not recursive.
  for (Entry& entry : dropped) Finish(entry.waiter, false);
}

bool Queue::closed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return closed_;
}

std::size_t Queue::queued() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

}  // namespace platform::ui_queue
