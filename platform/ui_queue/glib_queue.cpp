// GlibQueue: one idle (or timer) source per batch.
#include "platform/ui_queue/glib_queue.h"

namespace platform::ui_queue {

GlibQueue::GlibQueue(GMainContext* context, int priority, unsigned gap_ms)
    : Queue([this] { Wake(); }),
      context_(context != nullptr ? g_main_context_ref(context) : g_main_context_ref_thread_default()),
      priority_(priority),
      gap_ms_(gap_ms) {}

GlibQueue::~GlibQueue() {
  Close();
  GSource* pending = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    pending = pending_;
    pending_ = nullptr;
  }
  if (pending != nullptr) {
    g_source_destroy(pending);
    g_source_unref(pending);
  }
  g_main_context_unref(context_);
}

void GlibQueue::Wake() {
  GSource* source = gap_ms_ > 0 ? g_timeout_source_new(gap_ms_) : g_idle_source_new();
  g_source_set_priority(source, priority_);
  g_source_set_callback(source, &GlibQueue::OnIdle, this, nullptr);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A Drain called by hand leaves the last idle source pending; it drains
    // the new calls too.
    if (pending_ != nullptr) {
      g_source_unref(source);
      return;
    }
    pending_ = source;  // keeps the reference of g_idle_source_new
    g_source_attach(source, context_);
  }
}

gboolean GlibQueue::OnIdle(gpointer data) {
  auto* self = static_cast<GlibQueue*>(data);
  GSource* source = nullptr;
  {
    std::lock_guard<std::mutex> guard(self->lock_);
    if (self->pending_ == g_main_current_source()) {
      source = self->pending_;
      self->pending_ = nullptr;
    }
  }
  if (source != nullptr) g_source_unref(source);
  self->Drain();
  return G_SOURCE_REMOVE;
}

}  // namespace platform::ui_queue
