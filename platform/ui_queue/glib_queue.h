// A Queue drained by a GLib main context (the GTK main loop).
//
// Implements: GlibQueue, a ui_queue::Queue whose wake-up adds one idle
// source to the main context per batch; the idle source drains the whole
// batch and removes itself. Calls queued while a batch runs arm the next
// idle source, so the main loop's own events (input, painting, timers of a
// higher priority) get their turn between batches.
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
  // runs CONTEXT.
  explicit GlibQueue(GMainContext* context = nullptr, int priority = G_PRIORITY_DEFAULT_IDLE);
  // Closes and removes a pending idle source. On the UI thread, when no other
  // thread can call the queue any more.
  ~GlibQueue();

 private:
  void Wake();
  static gboolean OnIdle(gpointer self);

  GMainContext* const context_;
  const int priority_;
  std::mutex lock_;
  GSource* pending_ = nullptr;  // the idle source of the batch, until it runs
};

}  // namespace platform::ui_queue
