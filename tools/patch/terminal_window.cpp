// TerminalWindow: the worker's calls posted through the UI queue, drained in
// batches by the window thread.
#include "tools/patch/terminal_window.h"

#include <chrono>
#include <cstring>
#include <utility>

namespace {

// What the labels hold of a text: at most 1023 bytes.
constexpr std::size_t kTextSize = 1023;

std::string Copy(const char* text) { return text != nullptr ? std::string(text, strnlen(text, kTextSize)) : ""; }

bool IsTextMessage(unsigned message) {
  return message == WM_UPDATE_STATUS || message == WM_UPDATE_SPEED || message == WM_UPDATE_FILE_PROGRESS;
}

}  // namespace

TerminalWindow::TerminalWindow(std::string game_dir, std::FILE* out, std::FILE* err, bool terminal, int width)
    : game_dir_(std::move(game_dir)), view_(out, err, terminal, width), queue_([this] { Wake(); }) {}

void TerminalWindow::Wake() {
  std::lock_guard<std::mutex> guard(lock_);
  woken_ = true;
  woken_cv_.notify_one();
}

void TerminalWindow::Run() {
  int redraw_in_ms = -1;
  while (!queue_.closed()) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (redraw_in_ms < 0) {
        woken_cv_.wait(guard, [&] { return woken_; });
      } else {
        woken_cv_.wait_for(guard, std::chrono::milliseconds(redraw_in_ms), [&] { return woken_; });
      }
      woken_ = false;
    }
    queue_.Drain();
    redraw_in_ms = view_.Refresh();
  }
  view_.Close();
  view_.Refresh();
}

void TerminalWindow::Quit() {
  // Runs after every call queued before it; the calls queued after it in the
  // same batch are dropped with it.
  queue_.Post([this] { queue_.Close(); });
}

void TerminalWindow::Handle(unsigned message, const std::string& text, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_UPDATE_STATUS:
      view_.Status(text);
      break;
    case WM_UPDATE_SPEED:
      view_.Speed(text);
      break;
    case WM_UPDATE_FILE_PROGRESS:
      view_.FileProgress(text, static_cast<int>(lParam));
      break;
    case WM_UPDATE_PROGRESS:
      view_.Progress(wParam, lParam);
      break;
    case WM_UPDATE_BEGIN:
      view_.Begin(wParam, lParam);
      break;
    case WM_CLOSE:
      closed_ = true;
      view_.Close();
      break;
    default:  // WM_APP and the rest: nothing to repaint here
      break;
  }
}

LRESULT TerminalWindow::Send(unsigned message, WPARAM wParam, LPARAM lParam) {
  std::string text = IsTextMessage(message) ? Copy(reinterpret_cast<const char*>(wParam)) : std::string();
  queue_.Post([this, message, text = std::move(text), wParam, lParam] { Handle(message, text, wParam, lParam); });
  return 0;  // what every handler answers
}

void TerminalWindow::Post(unsigned message, WPARAM wParam, LPARAM lParam) { Send(message, wParam, lParam); }

void TerminalWindow::SetStatusText(const char* text, bool /*invalidate*/) {
  // Shown at once, repainted or not: a terminal line has no later paint.
  queue_.Post([this, copy = Copy(text)] { view_.Step(copy); });
}

void TerminalWindow::SetVersionText(const char* text) {
  queue_.Post([this, copy = Copy(text)] { view_.Version(copy); });
}

void TerminalWindow::SetFileBar(int value) {
  queue_.Post([this, value] { view_.FileBar(value); });
}

void TerminalWindow::SetButtonsEnabled(bool /*enable*/) {}

void TerminalWindow::SetGameStartPressed() {}

void TerminalWindow::SetNoticeUrl(const char* url) {
  queue_.Post([this, copy = Copy(url)] { view_.Notice(copy); });
}

void TerminalWindow::SetTimer(unsigned /*id*/, unsigned /*milliseconds*/) {}

int TerminalWindow::MessageBox(const char* text, const char* caption, unsigned type) {
  // TEXT and CAPTION stay valid while this waits.
  queue_.Invoke([&] {
    box_texts_.push_back(text != nullptr ? text : "");
    view_.Box(caption != nullptr ? caption : "", text != nullptr ? text : "");
  });
  return (type & MB_YESNO) == MB_YESNO ? IDNO : IDOK;
}
