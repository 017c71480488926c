// cTerminalWindow: a call queue from the worker to the window thread.
#include "tools/patch/terminal_window.h"

#include <future>
#include <utility>

namespace {

std::string Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

cTerminalWindow::cTerminalWindow(std::string game_dir, std::FILE* out, std::FILE* err, bool terminal,
                                 int width)
    : game_dir_(std::move(game_dir)),
      view_(out, err, terminal, width),
      window_thread_(std::this_thread::get_id()) {}

void cTerminalWindow::Run() {
  for (;;) {
    Call call;
    {
      std::unique_lock<std::mutex> guard(lock_);
      queued_.wait(guard, [&] { return !queue_.empty() || quit_; });
      if (queue_.empty()) {
        ended_ = true;
        break;
      }
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    call();
  }
  view_.Close();
}

void cTerminalWindow::Quit() {
  std::lock_guard<std::mutex> guard(lock_);
  quit_ = true;
  queued_.notify_all();
}

bool cTerminalWindow::Enqueue(Call call) {
  std::lock_guard<std::mutex> guard(lock_);
  if (quit_ || ended_) return false;
  queue_.push_back(std::move(call));
  queued_.notify_all();
  return true;
}

void cTerminalWindow::Invoke(const Call& call) {
  if (OnWindowThread()) {
    call();
    return;
  }
  std::promise<void> done;
  std::future<void> handled = done.get_future();
  if (!Enqueue([&] {
        call();
        done.set_value();
      })) {
    return;
  }
  handled.wait();
}

LRESULT cTerminalWindow::Handle(unsigned message, WPARAM wParam, LPARAM lParam) {
  const char* text = reinterpret_cast<const char*>(wParam);
  switch (message) {
    case WM_UPDATE_STATUS:
      view_.Status(Text(text).substr(0, 1023));
      break;
    case WM_UPDATE_SPEED:
      view_.Speed(Text(text).substr(0, 1023));
      break;
    case WM_UPDATE_FILE_PROGRESS:
      view_.FileProgress(Text(text).substr(0, 1023), static_cast<int>(lParam));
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
  return 0;
}

LRESULT cTerminalWindow::Send(unsigned message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  Invoke([&] { result = Handle(message, wParam, lParam); });
  return result;
}

void cTerminalWindow::Post(unsigned message, WPARAM wParam, LPARAM lParam) {
  // A posted message carries no text that would have to outlive the call.
  Enqueue([this, message, wParam, lParam] { Handle(message, wParam, lParam); });
}

void cTerminalWindow::SetStatusText(const char* text, bool /*invalidate*/) {
  // Shown at once, repainted or not: a terminal line has no later paint.
  Enqueue([this, copy = Text(text).substr(0, 1023)] { view_.Step(copy); });
}

void cTerminalWindow::SetVersionText(const char* text) {
  Enqueue([this, copy = Text(text).substr(0, 1023)] { view_.Version(copy); });
}

void cTerminalWindow::SetFileBar(int value) {
  Enqueue([this, value] { view_.FileBar(value); });
}

void cTerminalWindow::SetButtonsEnabled(bool /*enable*/) {}

void cTerminalWindow::SetGameStartPressed() {}

void cTerminalWindow::SetNoticeUrl(const char* url) {
  Enqueue([this, copy = Text(url)] { view_.Notice(copy); });
}

void cTerminalWindow::SetTimer(unsigned /*id*/, unsigned /*milliseconds*/) {}

int cTerminalWindow::MessageBox(const char* text, const char* caption, unsigned type) {
  Invoke([&] {
    box_texts_.push_back(Text(text));
    view_.Box(Text(caption), Text(text));
  });
  return (type & MB_YESNO) == MB_YESNO ? IDNO : IDOK;
}
