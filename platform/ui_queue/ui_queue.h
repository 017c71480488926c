// A queue of calls from worker threads into one UI thread.
//
// Implements: Queue. Post hands a call to the UI thread and returns at once;
// Invoke hands it over and waits until the UI thread has run it; Drain, on
// the UI thread, runs everything queued so far in call order (one order for
// both kinds); Close refuses further calls and releases every waiting caller
// without running its call. The owner is woken once per batch: the waker is
// called when the queue goes from empty to non-empty (and not again until a
// Drain has taken that batch), so a flood of calls costs one wake-up per
// drain, not one per call.
//
// Does not implement: the wake-up itself (GlibQueue in glib_queue.h wakes a
// GLib main context; a plain loop can wait on a condition variable in its
// waker), any idea of what the calls do, or dropping single calls (a caller
// whose calls must no longer act checks its own flag inside the call).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::ui_queue {

class Queue {
 public:
  using Call = std::function<void()>;
  // Called on the posting thread, outside the queue's lock.
  using Waker = std::function<void()>;

  // The constructing thread is the UI thread, the one that drains.
  explicit Queue(Waker waker);
  // Closes. Destroy the queue only when no other thread can call it any more.
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Queues CALL; false (CALL dropped) once the queue is closed.
  bool Post(Call call);
  // Runs CALL on the UI thread and waits for it; on the UI thread itself it
  // runs at once. True when CALL ran; false when the queue was closed before
  // it ran, and then it never runs, so CALL may refer to the caller's locals.
  bool Invoke(const Call& call);
  // UI thread: runs the calls queued before this Drain began, in order, and
  // returns how many ran. A call that closes the queue drops the rest of the
  // batch (their invokers are released).
  std::size_t Drain();
  // From any thread: no call is taken or run any more; waiting invokers
  // return false. Calls running now finish.
  void Close();
  bool closed() const;
  // Calls waiting for the next Drain.
  std::size_t queued() const;

  bool OnUiThread() const { return std::this_thread::get_id() == ui_thread_; }

 private:
  // Done once the UI thread ran the call or dropped it.
  struct Waiter {
    bool done = false;
    bool ran = false;
  };
  struct Entry {
    Call call;
    Waiter* waiter = nullptr;  // Invoke only
  };

  bool Push(Entry entry);
  void Finish(Waiter* waiter, bool ran);

  const Waker waker_;
  const std::thread::id ui_thread_;

  mutable std::mutex lock_;
  std::condition_variable finished_;
  std::deque<Entry> entries_;
  bool armed_ = false;   // the waker was called for the entries queued now
  bool closed_ = false;
};

}  // namespace platform::ui_queue
