// The window an update run reports to.
//
// Implements: nothing; this is the one seam between the update runs (worker
// thread) and whoever shows them: the launcher's main window (GTK), the
// headless patcher (terminal) and tests (recording). It carries the update
// messages, sent synchronously or posted, and the direct changes the runs make
// to the main window: status line, version label, per-file bar, button flags,
// notice address, timers, close and message boxes.
//
// Every operation is called from the worker thread. Implementations marshal
// onto their own thread as they need. Send may return before the message is
// handled: an implementation that queues it copies the texts that wParam
// points to at the call (as the main window does), so text pointers need to
// stay valid only during the call, and its answer is then 0. Only MessageBox
// always waits for the window.
#pragma once

#include <cstdint>

// Message parameters as wide as a pointer, as the window messages carry them.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// The Windows values the runs and their windows share: messages, timers and
// message boxes.
namespace win32 {

// Messages from the update runs. wParam of the three text messages points to a
// NUL-terminated text owned by the sender.
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_USER = 0x0400;
inline constexpr unsigned WM_UPDATE_STATUS = WM_USER + 1;          // text, 0
inline constexpr unsigned WM_UPDATE_SPEED = WM_USER + 10;          // "%d kb/s", 0
inline constexpr unsigned WM_UPDATE_FILE_PROGRESS = WM_USER + 11;  // text, percent
// The byte counts travel whole in the 64-bit lParam.
inline constexpr unsigned WM_UPDATE_PROGRESS = WM_USER + 99;       // archives done, bytes done
inline constexpr unsigned WM_UPDATE_BEGIN = WM_USER + 101;         // archives, total bytes
inline constexpr unsigned WM_APP = 0x8000;                          // ready: repaint buttons
inline constexpr unsigned WM_LAUNCHER_UPDATED = 2023;

// Timers the runs set on the window.
inline constexpr unsigned TIMER_REFRESH = 40002;  // 100 ms
inline constexpr unsigned TIMER_DONE = 40003;     // 7000 ms

// Message box types and answers, with their Windows values.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_TYPEMASK = 0x0F;  // the buttons part of a type
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

}  // namespace win32

class UpdateRunWindow {
 public:
  virtual ~UpdateRunWindow() = default;

  // SendMessage: handled before it returns, or queued with its texts copied
  // (then it answers 0).
  virtual LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) = 0;
  // PostMessage: queued; returns at once. A run closes the window by sending
  // or posting WM_CLOSE.
  virtual void Post(unsigned message, WPARAM wParam, LPARAM lParam) = 0;

  // Status line (m_txtStatus): takes at most 1023 characters of TEXT;
  // INVALIDATE false changes the text without asking for a repaint.
  virtual void SetStatusText(const char* text, bool invalidate = true) = 0;
  // Version label (m_txtVersion), the whole text, e.g. "Ver 1.0.5".
  virtual void SetVersionText(const char* text) = 0;
  // Per-file bar (m_barFile) value, 0..100.
  virtual void SetFileBar(int value) = 0;
  // SetButtonsEnabled of the main window.
  virtual void SetButtonsEnabled(bool enable) = 0;
  // Sets the pressed flag of BTN_GAME_START (a highlight).
  virtual void SetGameStartPressed() = 0;
  // The notice page to show (SetNoticeUrl).
  virtual void SetNoticeUrl(const char* url) = 0;
  virtual void SetTimer(unsigned id, unsigned milliseconds) = 0;
  // A modal message box owned by the window; blocks until answered (a window
  // that has ended answers at once without showing it: IDOK, or IDNO).
  virtual int MessageBox(const char* text, const char* caption, unsigned type) = 0;

  // The launcher's folder without a trailing separator (m_szGameDir).
  virtual const char* GameDir() const = 0;
};
