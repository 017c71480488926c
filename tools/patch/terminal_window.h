// The headless patcher's window: the update runs' window interface on a
// terminal.
//
// Implements: cUpdateWindow for a worker thread. Every call is handed to the
// window thread (the thread in Run) through one queue, in call order; Send
// and MessageBox wait until the window thread has handled them, so texts that
// travel by pointer are copied there while the worker waits, as the main
// window copies them. The window thread draws with a cTerminalView. Message
// boxes answer OK (Yes/No boxes: No).
//
// Does not implement: timers (a terminal has nothing to refresh) and
// buttons. Calls made after Run has returned are dropped (Send answers 0), so
// a worker can never hang on a window that is gone.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/patch/update_window.h"
#include "tools/patch/terminal_view.h"

class cTerminalWindow : public cUpdateWindow {
 public:
  cTerminalWindow(std::string game_dir, std::FILE* out, std::FILE* err, bool terminal, int width);

  // The constructing thread is the window thread.
  cTerminalWindow(const cTerminalWindow&) = delete;
  cTerminalWindow& operator=(const cTerminalWindow&) = delete;

  // Handles the queued calls on the window thread until Quit.
  void Run();
  // Ends Run after the calls queued before it. The worker calls it when its
  // run has returned.
  void Quit();

  LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override;
  void Post(unsigned message, WPARAM wParam, LPARAM lParam) override;
  void SetStatusText(const char* text, bool invalidate = true) override;
  void SetVersionText(const char* text) override;
  void SetFileBar(int value) override;
  void SetButtonsEnabled(bool enable) override;
  void SetGameStartPressed() override;
  void SetNoticeUrl(const char* url) override;
  void SetTimer(unsigned id, unsigned milliseconds) override;
  int MessageBox(const char* text, const char* caption, unsigned type) override;
  const char* GameDir() const override { return game_dir_.c_str(); }

  // After Run: whether WM_CLOSE arrived, and the texts of the message boxes.
  bool closed() const { return closed_; }
  const std::vector<std::string>& box_texts() const { return box_texts_; }

 private:
  using Call = std::function<void()>;

  // Queues CALL; false when the window thread has ended.
  bool Enqueue(Call call);
  // Runs CALL on the window thread and waits for it.
  void Invoke(const Call& call);
  bool OnWindowThread() const { return std::this_thread::get_id() == window_thread_; }
  // The window thread's handling of a message.
  LRESULT Handle(unsigned message, WPARAM wParam, LPARAM lParam);

  const std::string game_dir_;
  cTerminalView view_;  // window thread only
  const std::thread::id window_thread_;

  std::mutex lock_;
  std::condition_variable queued_;
  std::deque<Call> queue_;
  bool quit_ = false;    // no further calls are taken
  bool ended_ = false;   // Run has returned

  // Window thread only; read by others after Run has returned.
  bool closed_ = false;
  std::vector<std::string> box_texts_;
};
