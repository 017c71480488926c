// The launcher's main window: its model, its handlers, and the window the
// update runs talk to.
//
// Implements: CLauncherDlg, with the labels, bars and buttons of the skinned
// window, OnInitDialog (skin, adapter check, browser, start-up run), the
// paint step as a list of draw operations, DrawButton, the button tracking
// of the mouse (inside means left <= x < right and top <= y < bottom; press
// on one button and release on another acts on the other; a press outside
// the buttons and the browser moves the window), the three timers, the
// update messages, WM_CLOSE, WM_APP, WM_LAUNCHER_UPDATED, OnOK and OnCancel,
// and the buttons' actions in each update state.
//
// It is the UpdateRunWindow of the update runs. Worker calls never touch the
// window: each one is copied (texts included, cut to what the label holds)
// into an entry of the UI queue and handled on the window thread in call
// order, so Send and the other changes return at once; only MessageBox waits
// for its answer. A worker is stopped by parking it (worker_threads.h): its
// queued calls are dropped and its next call blocks for good. Once the
// dialog has ended the queue is closed: later calls change nothing and a
// message box answers at once without showing.
//
// Does not implement: the platform side (DialogHost: GTK, skin, browser,
// adapter check, program starts). Every handler runs on the window thread,
// the one that made the queue.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "launcher/patch/queued_window.h"
#include "launcher/patch/update.h"
#include "launcher/patch/update_window.h"
#include "launcher/ui/dialog/dialog_host.h"
#include "launcher/ui/dialog/draw_ops.h"
#include "launcher/ui/dialog/skin_elements.h"
#include "launcher/ui/dialog/worker_threads.h"
#include "platform/ui_queue/ui_queue.h"

// The window's own Windows values, beside those of the update runs.
namespace win32 {
inline constexpr unsigned TIMER_NOTICE = 40001;  // 100 ms
inline constexpr int IDCANCEL = 2;
}  // namespace win32

// Archives the window's runs fetch and unpack at once: four took 0.64x the
// time of one on a client of 5,000 files (eight: 0.56x, with twice the
// connections to the patch server).
inline constexpr int kWindowJobs = 4;

class CLauncherDlg : public UpdateRunWindow {
 public:
  // An update run on the worker thread.
  using RunProc = std::function<void(UpdateRunWindow&, cQuorvanelUpdate&)>;

  // GAME_DIR: the launcher's folder without a trailing separator; ARGS: the
  // launcher's own arguments, handed to the game client. Construct on the
  // window thread, the one that drains QUEUE.
  CLauncherDlg(DialogHost& host, platform::ui_queue::Queue& queue, const char* game_dir, const char* args);
  ~CLauncherDlg() override = default;
  CLauncherDlg(const CLauncherDlg&) = delete;
  CLauncherDlg& operator=(const CLauncherDlg&) = delete;

  // Skin, buttons, adapter check; on success the adapter labels, the start-up
  // run, then the browser and TIMER_NOTICE (true); on failure the browser
  // without GL showing the error page, and GAME START and CHECK FILES
  // unreachable.
  // It is InitSkin followed by InitAdapterAndRun: the window shows itself
  // between the two, so that its first frame waits for neither the adapter
  // check nor the browser.
  bool OnInitDialog();
  void InitSkin();
  bool InitAdapterAndRun();

  // The window's messages: the update messages, WM_APP, WM_CLOSE,
  // WM_LAUNCHER_UPDATED. Text messages read a NUL-terminated text at WPARAM
  // (cut as queued_window::LabelText cuts it).
  LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam);

  // Mouse, in client pixels.
  void OnMouseMove(int x, int y);
  void OnLButtonDown(int x, int y);
  void OnLButtonUp(int x, int y);
  void OnMouseLeave();
  void OnTimer(unsigned id);

  // The whole window in paint order: frame, background, per-file bar, total
  // bar, buttons, labels.
  DrawList Paint() const;
  // One button at once, as DrawButton paints it.
  DrawList DrawButton(int index) const;

  virtual void OnOK();
  virtual void OnCancel();

  bool ended() const { return m_bEnded; }
  int result() const { return m_nResult; }
  // Parks the current worker (EXIT, WM_CLOSE, OnCancel and the end of the
  // dialog do).
  void SuspendWorker();
  // Whether a worker may still run code (for the end of the process).
  bool WorkerActive() const { return m_workers.AnyActive(); }

  // UpdateRunWindow, from the worker thread (on the window thread they act at
  // once). SetButtonsEnabled always clears the pressed flags; true clears the
  // disabled flags and repaints nothing; false disables every button but
  // EXIT and repaints the four.
  void SetButtonsEnabled(bool enable) override;
  LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override;
  void Post(unsigned message, WPARAM wParam, LPARAM lParam) override;
  void SetStatusText(const char* text, bool invalidate = true) override;
  void SetVersionText(const char* text) override;
  void SetFileBar(int value) override;
  void SetGameStartPressed() override;
  void SetNoticeUrl(const char* url) override;
  void SetTimer(unsigned id, unsigned milliseconds) override;
  int MessageBox(const char* text, const char* caption, unsigned type) override;
  const char* GameDir() const override { return m_szGameDir; }

  // The elements, for the paint step and tests.
  char m_szGameDir[260] = {};
  SkinBar m_barTotal;
  SkinBar m_barFile;
  SkinText m_txtVersion;
  SkinText m_txtStatus;
  SkinText m_txtSpeed;
  SkinText m_txtCard;
  SkinText m_txtDriver;
  SkinButton m_btn[BTN_COUNT];
  std::uint64_t m_dwTotalBytes = 0;  // 64 bits: clients of 4 GiB and more
  char m_szNoticePage[260] = {};
  bool m_bNoticePending = false;
  cQuorvanelUpdate m_update;

  // The runs the buttons start; tests put their own in.
  RunProc m_startupRun;
  RunProc m_checkFilesRun;

 private:
  void EnableButtons(bool enable);
  std::int32_t State() const { return m_update.m_nState.load(); }
  void Invalidate(const RECT& rect, bool erase) { m_host.InvalidateRect(rect, erase); }
  void InvalidateButtons();
  void TrackMouseLeave() { m_bTrackingLeave = true; }
  void StartWorker(RunProc run);
  void EndDialog(int result);
  void OnClose();
  void OnButton(int index);
  // WindowProc's handling, of a message copied at its call.
  LRESULT OnMessage(const queued_window::UpdateMessage& message);
  // Hands CHANGE to the window thread for the calling worker.
  void FromWorker(platform::ui_queue::Queue::Call change);

  DialogHost& m_host;
  platform::ui_queue::Queue& m_queue;
  const std::string m_szArgs;
  WorkerThreads m_workers;
  bool m_bTrackingLeave = false;
  bool m_bEnded = false;
  int m_nResult = 0;
};

// WM_UPDATE_PROGRESS: the total bar's value for DONE of TOTAL bytes, the
// percentage rounded to single precision, plus 0.1, truncated; 0 when there
// is no total.
std::int32_t TotalBarValue(std::int64_t done, std::uint64_t total);
