// The headless patcher's window: the update runs' window interface on a
// terminal.
//
// Implements: UpdateRunWindow for a worker thread. Every call is posted to the
// window thread (the thread in Run) through the UI queue (platform/ui_queue),
// in call order, with its texts copied at the call, so the worker never waits
// for the window; only MessageBox waits until the window thread has shown the
// box. The window thread draws with a TerminalView: after each batch of
// calls it lets the view redraw and flush. It then lets the next batch gather
// for 50 ms (a message box or Quit cuts that short), so a flood of progress
// calls wakes it about 20 times a second, not once per call; a call after a
// quiet spell is drawn at once. Message boxes answer OK (Yes/No boxes: No).
//
// Does not implement: timers (a terminal has nothing to refresh) and
// buttons. Calls made after Quit has taken effect are dropped (a message box
// answers at once), so a worker can never hang on a window that is gone.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/patch/queued_window.h"
#include "launcher/patch/update_window.h"
#include "platform/ui_queue/ui_queue.h"
#include "tools/patch/terminal_view.h"

class TerminalWindow : public UpdateRunWindow {
 public:
  // The constructing thread is the window thread.
  TerminalWindow(std::string game_dir, std::FILE* out, std::FILE* err, bool terminal, int width);
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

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

  // Before Run: how much the view shows.
  void SetVerbosity(TerminalView::Verbosity verbosity) { view_.set_verbosity(verbosity); }

  // After Run: whether WM_CLOSE arrived, the texts of the message boxes, and
  // what the download did.
  bool closed() const { return closed_; }
  const std::vector<std::string>& box_texts() const { return box_texts_; }
  const TerminalView::Totals& download_totals() const { return view_.totals(); }

 private:
  // The queue's wake-up: wakes Run when it waits for a first call.
  void Wake();
  // Wakes Run whatever it waits for: a call waits for it.
  void Urge();
  // The window thread's handling of a message copied at its call.
  void Handle(const queued_window::UpdateMessage& message);

  const std::string game_dir_;
  TerminalView view_;  // window thread only

  std::mutex lock_;
  std::condition_variable woken_cv_;
  bool woken_ = false;           // calls were queued since Run last looked
  bool urged_ = false;           // a message box or Quit waits for the next drain
  bool waits_for_call_ = false;  // Run waits for a first call: Wake wakes it
  platform::ui_queue::Queue queue_;

  // Window thread only; read by others after Run has returned.
  bool closed_ = false;
  std::vector<std::string> box_texts_;
};
