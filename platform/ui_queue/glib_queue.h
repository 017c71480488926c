// A Queue drained by a GLib main context (the GTK main loop).
//
// Implements: GlibQueue, a ui_queue::Queue whose wake-up adds one idle
// source to the main context per batch; the idle source drains the whole
// batch and removes itself. Calls queued while a batch runs arm the next
// idle source, so the main loop's own events (input, painting, timers of a
// higher priority) get their turn between batches. With a gap, the source
// of a batch is a timer that fires that many milliseconds after the batch's
// first call instead: a steady stream of calls (a worker's progress) then
// wakes the loop once per gap, not once per call or two.
//
// Does not implement: running the main loop. Nested loops (a modal dialog
// run from a call) keep draining only after that call returns, because GLib
// does not dispatch a source inside its own dispatch.
#pragma once

#include <glib.h>

#include <mutex>

#include "platform/ui_queue/ui_queue.h"

namespace platform::ui_queue {

class GlibQueue : public Queue {
 public:
  // CONTEXT null: the default main context. Construct it on the thread that
  // runs CONTEXT. GAP_MS: 0 drains a batch as soon as the loop is idle,
  // otherwise GAP_MS after its first call.
  explicit GlibQueue(GMainContext* context = nullptr, int priority = G_PRIORITY_DEFAULT_IDLE,
                     unsigned gap_ms = 0);
  // Closes and removes a pending idle source. On the UI thread, when no other
  // thread can call the queue any more.
  ~GlibQueue();

 private:
  void Wake();
  static gboolean OnIdle(gpointer self);

  GMainContext* const context_;
  const int priority_;
  const unsigned gap_ms_;
  std::mutex lock_;
  GSource* pending_ = nullptr;  // the idle source of the batch, until it runs
};

}  // namespace platform::ui_queue
