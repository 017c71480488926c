// TerminalWindow: the worker's calls posted through the UI queue, drained in
// batches by the window thread.
#include "tools/patch/terminal_window.h"

#include <chrono>
#include <future>
#include <memory>
#include <utility>

namespace {

// How long a batch of calls may gather after a drain.
constexpr auto kBatchTime = std::chrono::milliseconds(50);

using queued_window::LabelText;

}  // namespace

TerminalWindow::TerminalWindow(std::string game_dir, std::FILE* out, std::FILE* err, bool terminal, int width)
    : game_dir_(std::move(game_dir)), view_(out, err, terminal, width), queue_([this] { Wake(); }) {}

void TerminalWindow::Wake() {
  std::lock_guard<std::mutex> guard(lock_);
  woken_ = true;
  if (waits_for_call_) woken_cv_.notify_one();
}

void TerminalWindow::Urge() {
  std::lock_guard<std::mutex> guard(lock_);
  urged_ = true;
  woken_cv_.notify_one();
}

void TerminalWindow::Run() {
  int redraw_in_ms = -1;
  auto gathered = std::chrono::steady_clock::now();
  while (!queue_.closed()) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      woken_cv_.wait_until(guard, gathered, [&] { return urged_; });
      waits_for_call_ = true;
      const auto called = [&] { return woken_ || urged_; };
      if (redraw_in_ms < 0) {
        woken_cv_.wait(guard, called);
      } else {
        woken_cv_.wait_for(guard, std::chrono::milliseconds(redraw_in_ms), called);
      }
      waits_for_call_ = false;
      woken_ = false;
      urged_ = false;
    }
    queue_.Drain();
    redraw_in_ms = view_.Refresh();
    gathered = std::chrono::steady_clock::now() + kBatchTime;
  }
  view_.Close();
  view_.Refresh();
}

void TerminalWindow::Quit() {
  // Runs after every call queued before it; the calls queued after it in the
  // same batch are dropped with it.
  if (queue_.Post([this] { queue_.Close(); })) Urge();
}

void TerminalWindow::Handle(const queued_window::UpdateMessage& message) {
  switch (message.message) {
    case win32::WM_UPDATE_STATUS:
      view_.Status(message.text);
      break;
    case win32::WM_UPDATE_SPEED:
      view_.Speed(message.text);
      break;
    case win32::WM_UPDATE_FILE_PROGRESS:
      view_.FileProgress(message.text, static_cast<int>(message.lParam));
      break;
    case win32::WM_UPDATE_PROGRESS:
      view_.Progress(message.wParam, message.lParam);
      break;
    case win32::WM_UPDATE_BEGIN:
      view_.Begin(message.wParam, message.lParam);
      break;
    case win32::WM_CLOSE:
      closed_ = true;
      view_.Close();
      break;
    default:  // WM_APP and the rest: nothing to repaint here
      break;
  }
}

LRESULT TerminalWindow::Send(unsigned message, WPARAM wParam, LPARAM lParam) {
  queue_.Post([this, copy = queued_window::UpdateMessage::Copy(message, wParam, lParam)] { Handle(copy); });
  return 0;  // what every handler answers
}

void TerminalWindow::Post(unsigned message, WPARAM wParam, LPARAM lParam) { Send(message, wParam, lParam); }

void TerminalWindow::SetStatusText(const char* text, bool /*invalidate*/) {
  // Shown at once, repainted or not: a terminal line has no later paint.
  queue_.Post([this, copy = LabelText(text)] { view_.Step(copy); });
}

void TerminalWindow::SetVersionText(const char* text) {
  queue_.Post([this, copy = LabelText(text)] { view_.Version(copy); });
}

void TerminalWindow::SetFileBar(int value) {
  queue_.Post([this, value] { view_.FileBar(value); });
}

void TerminalWindow::SetButtonsEnabled(bool /*enable*/) {}

void TerminalWindow::SetGameStartPressed() {}

void TerminalWindow::SetNoticeUrl(const char* url) {
  queue_.Post([this, copy = LabelText(url)] { view_.Notice(copy); });
}

void TerminalWindow::SetTimer(unsigned /*id*/, unsigned /*milliseconds*/) {}

int TerminalWindow::MessageBox(const char* text, const char* caption, unsigned type) {
  // Nobody answers on a terminal.
  const int answer = queued_window::UnansweredBoxAnswer(type);
  std::string text_copy = text != nullptr ? text : "";
  std::string caption_copy = caption != nullptr ? caption : "";
  const auto show = [this](const std::string& shown_text, const std::string& shown_caption) {
    box_texts_.push_back(shown_text);
    view_.Box(shown_caption, shown_text);
  };
  if (queue_.OnUiThread()) {
    if (!queue_.closed()) show(text_copy, caption_copy);
    return answer;
  }
  // The box is shown by the window thread; a queue that closes first drops
  // the call, and with it the promise, which ends the wait too.
  auto shown = std::make_shared<std::promise<void>>();
  std::future<void> done = shown->get_future();
  const bool posted = queue_.Post([show, shown = std::move(shown), shown_text = std::move(text_copy),
                                   shown_caption = std::move(caption_copy)] {
    show(shown_text, shown_caption);
    shown->set_value();
  });
  if (posted) {
    Urge();
    done.wait();
  }
  return answer;
}
