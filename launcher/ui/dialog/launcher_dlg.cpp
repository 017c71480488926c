// CLauncherDlg: start, messages, mouse, timers, buttons and the worker's
// calls through the UI queue.
#include "launcher/ui/dialog/launcher_dlg.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "launcher/patch/update_run.h"

namespace {

using queued_window::LabelText;
using queued_window::UpdateMessage;

template <std::size_t N>
void CopyBounded(char (&out)[N], const char* text) {
  if (text == nullptr) text = "";
  const std::size_t length = strnlen(text, N - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace

std::int32_t TotalBarValue(std::int64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  const float percent = static_cast<float>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  const double value = static_cast<double>(percent) + 0.1;
  // More done than the total: the bar is clamped where the conversion would
  // be undefined; its paint never draws more than a full bar anyway.
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);  // truncated toward zero
}

CLauncherDlg::CLauncherDlg(DialogHost& host, platform::ui_queue::Queue& queue, const char* game_dir,
                           const char* args)
    : m_startupRun(&UpdateThreadProc),
      m_checkFilesRun(&CheckFilesThreadProc),
      m_host(host),
      m_queue(queue),
      m_szArgs(args != nullptr ? args : "") {
  CopyBounded(m_szGameDir, game_dir);
  m_update.m_Net.SetParallel(kWindowJobs);
  m_barTotal = {.nValue = 0, .nMax = 10, .nStep = 6, .nCount = 60, .rect = kTotalBarRect};
  m_barFile = {.nValue = 0, .nMax = 100, .nStep = 4, .nCount = 90, .rect = kFileBarRect};
  m_txtVersion.rect = kVersionRect;
  m_txtStatus.rect = kStatusRect;
  m_txtSpeed.rect = kSpeedRect;
  m_txtCard.rect = kCardRect;
  m_txtDriver.rect = kDriverRect;
  for (int i = 0; i < BTN_COUNT; ++i) m_btn[i].rect = kButtonLayout[i].rect;
}

bool CLauncherDlg::OnInitDialog() {
  InitSkin();
  return InitAdapterAndRun();
}

void CLauncherDlg::InitSkin() {
  m_update.m_nState = STATE_IDLE;
  m_host.LoadSkin();
  EnableButtons(true);
}

bool CLauncherDlg::InitAdapterAndRun() {
  if (m_bEnded) return false;  // closed before it got this far
  // Before any browser object exists: without a usable GL driver the browser
  // must start in a mode that needs none.
  char card[1024] = {};
  char driver[1024] = {};
  if (!m_host.IdentifyAdapter(card, driver)) {
    m_host.CreateBrowser(false);
    m_host.ShowAdapterErrorPage();
    // Nothing can reach these two any more, neither click nor hover; the
    // window may already show them.
    for (int index : {BTN_GAME_START, BTN_CHECK_FILES}) {
      Invalidate(m_btn[index].rect, true);
      m_btn[index].rect = {};
    }
    return false;
  }
  m_txtCard.SetText(card);
  Invalidate(m_txtCard.rect, false);
  m_txtDriver.SetText(driver);
  Invalidate(m_txtDriver.rect, false);
  m_bNoticePending = false;
  StartWorker(m_startupRun);
  // The run needs no browser: its requests go out while WebKit loads here.
  // The notice timer starts after it, so it never finds no browser yet.
  m_host.CreateBrowser(true);
  m_host.SetTimer(win32::TIMER_NOTICE, 100);
  return true;
}

void CLauncherDlg::StartWorker(RunProc run) {
  m_workers.Start([this, run] { run(*this, m_update); });
}

void CLauncherDlg::SuspendWorker() { m_workers.ParkCurrent(); }

void CLauncherDlg::EndDialog(int result) {
  if (m_bEnded) return;
  m_bEnded = true;
  m_nResult = result;
  // What is still queued belongs to a window that is gone; a worker's box
  // now answers at once.
  m_queue.Close();
  m_host.EndDialog(result);
}

void CLauncherDlg::InvalidateButtons() {
  for (const SkinButton& button : m_btn) Invalidate(button.rect, true);
}

void CLauncherDlg::EnableButtons(bool enable) {
  for (SkinButton& button : m_btn) button.bPressed = false;
  if (enable) {
    for (SkinButton& button : m_btn) button.bDisabled = false;
    return;
  }
  m_btn[BTN_GAME_START].bDisabled = true;
  m_btn[BTN_CHECK_FILES].bDisabled = true;
  m_btn[BTN_OPTION].bDisabled = true;
  InvalidateButtons();
}

LRESULT CLauncherDlg::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
  return OnMessage(UpdateMessage::Copy(message, wParam, lParam));
}

LRESULT CLauncherDlg::OnMessage(const UpdateMessage& message) {
  const std::int64_t lParam = message.lParam;
  switch (message.message) {
    case win32::WM_UPDATE_STATUS:
      m_txtStatus.SetText(message.text.c_str());
      Invalidate(m_txtStatus.rect, false);
      break;
    case win32::WM_UPDATE_SPEED:
      m_txtSpeed.SetText(message.text.c_str());
      Invalidate(m_txtSpeed.rect, false);
      break;
    case win32::WM_UPDATE_FILE_PROGRESS:
      m_txtStatus.SetText(message.text.c_str());
      Invalidate(m_txtStatus.rect, false);
      m_barFile.nValue = static_cast<std::int32_t>(lParam);
      Invalidate(m_barFile.rect, false);
      break;
    case win32::WM_UPDATE_PROGRESS:
      m_barTotal.nValue = TotalBarValue(lParam, m_dwTotalBytes);
      Invalidate(m_barTotal.rect, false);
      break;
    case win32::WM_UPDATE_BEGIN:
      m_dwTotalBytes = static_cast<std::uint64_t>(lParam);
      m_barTotal.nMax = 100;
      m_barTotal.nValue = 0;
      Invalidate(m_barTotal.rect, false);
      break;
    case win32::WM_APP:
      InvalidateButtons();
      m_host.UpdateWindow();
      break;
    case win32::WM_LAUNCHER_UPDATED:
      // The window freezes with the text shown, then ends; the worker is
      // left alone.
      m_txtStatus.SetText(kLauncherUpdatedText);
      Invalidate(m_txtStatus.rect, false);
      m_host.UpdateWindow();
      m_host.Wait(2000);
      EndDialog(win32::IDCANCEL);
      break;
    case win32::WM_CLOSE:
      OnClose();
      break;
    default:
      break;
  }
  return 0;
}

void CLauncherDlg::OnClose() {
  SuspendWorker();
  m_host.StopBrowser();
  OnCancel();
}

void CLauncherDlg::OnCancel() {
  SuspendWorker();
  EndDialog(win32::IDCANCEL);
}

void CLauncherDlg::OnOK() {
  if (State() != STATE_READY) return;
  // The dialog ends whether or not the client started.
  m_host.StartGameClient(m_szArgs.c_str());
  EndDialog(win32::IDOK);
}

void CLauncherDlg::OnMouseMove(int x, int y) {
  if (m_bEnded) return;
  for (SkinButton& button : m_btn) {
    button.bPressed = false;
    const bool inside = PtInRect(button.rect, x, y);
    if (button.bHover != inside) {
      button.bHover = inside;
      TrackMouseLeave();
      Invalidate(button.rect, true);
      break;
    }
  }
}

void CLauncherDlg::OnMouseLeave() {
  if (m_bEnded || !m_bTrackingLeave) return;  // only the leave that was asked for
  m_bTrackingLeave = false;
  EnableButtons(true);
  for (SkinButton& button : m_btn) button.bHover = false;
  InvalidateButtons();
}

void CLauncherDlg::OnLButtonDown(int x, int y) {
  if (m_bEnded) return;
  for (SkinButton& button : m_btn) {
    const bool inside = PtInRect(button.rect, x, y);
    button.bPressed = inside;
    if (inside) {
      Invalidate(button.rect, true);
      return;
    }
  }
  // Everywhere else but the browser the window moves with the mouse.
  if (!PtInRect(kBrowserRect, x, y)) m_host.BeginMoveDrag(x, y);
}

void CLauncherDlg::OnLButtonUp(int x, int y) {
  if (m_bEnded) return;
  for (int i = 0; i < BTN_COUNT; ++i) {
    SkinButton& button = m_btn[i];
    const bool inside = PtInRect(button.rect, x, y);
    button.bPressed = inside;
    if (!inside) continue;
    if (button.bDisabled) return;  // the flag stays set, nothing is repainted
    button.bPressed = false;
    OnButton(i);
  }
  InvalidateButtons();
}

void CLauncherDlg::OnButton(int index) {
  switch (index) {
    case BTN_EXIT:
      SuspendWorker();
      m_btn[BTN_EXIT].bPressed = false;
      OnClose();
      break;
    case BTN_GAME_START:
      if (State() == STATE_READY) OnOK();
      break;
    case BTN_CHECK_FILES:
      EnableButtons(false);
      if (State() == STATE_READY) {
        SuspendWorker();
        StartWorker(m_checkFilesRun);
      }
      break;
    case BTN_OPTION:
      m_btn[BTN_OPTION].bPressed = false;
      m_host.DrawNow(DrawButton(BTN_OPTION));
      if (State() == STATE_READY) m_host.StartSettingsProgram();
      break;
    default:
      break;
  }
}

void CLauncherDlg::OnTimer(unsigned id) {
  if (m_bEnded) return;
  switch (id) {
    case win32::TIMER_NOTICE:
      if (!m_bNoticePending) break;
      m_host.KillTimer(win32::TIMER_NOTICE);
      m_host.Navigate(m_szNoticePage);
      m_host.UpdateWindow();
      break;
    case win32::TIMER_REFRESH:
      m_host.KillTimer(win32::TIMER_REFRESH);
      m_host.UpdateWindow();
      break;
    case win32::TIMER_DONE:
      m_host.KillTimer(win32::TIMER_DONE);
      break;
    default:
      break;
  }
}

// The worker's side.

void CLauncherDlg::FromWorker(platform::ui_queue::Queue::Call change) {
  WorkerThreads::Slot self = WorkerThreads::Caller();
  WorkerThreads::StopIfParked(self);
  if (m_queue.OnUiThread()) {
    change();
    return;
  }
  m_queue.Post([self = std::move(self), change = std::move(change)] {
    if (self != nullptr && self->parked()) return;  // queued before its worker was parked
    change();
  });
}

LRESULT CLauncherDlg::Send(unsigned message, WPARAM wParam, LPARAM lParam) {
  FromWorker([this, copy = UpdateMessage::Copy(message, wParam, lParam)] { OnMessage(copy); });
  return 0;  // what every handler answers
}

void CLauncherDlg::Post(unsigned message, WPARAM wParam, LPARAM lParam) { Send(message, wParam, lParam); }

void CLauncherDlg::SetStatusText(const char* text, bool invalidate) {
  FromWorker([this, text = LabelText(text), invalidate] {
    m_txtStatus.SetText(text.c_str());
    if (invalidate) Invalidate(m_txtStatus.rect, false);
  });
}

void CLauncherDlg::SetVersionText(const char* text) {
  FromWorker([this, text = LabelText(text)] {
    m_txtVersion.SetText(text.c_str());
    Invalidate(m_txtVersion.rect, false);
  });
}

void CLauncherDlg::SetFileBar(int value) {
  FromWorker([this, value] {
    m_barFile.nValue = value;
    Invalidate(m_barFile.rect, false);
  });
}

void CLauncherDlg::SetButtonsEnabled(bool enable) {
  FromWorker([this, enable] { EnableButtons(enable); });
}

void CLauncherDlg::SetGameStartPressed() {
  FromWorker([this] {
    m_btn[BTN_GAME_START].bPressed = true;
    Invalidate(m_btn[BTN_GAME_START].rect, true);
  });
}

void CLauncherDlg::SetNoticeUrl(const char* url) {
  FromWorker([this, url = std::string(url != nullptr ? url : "", url != nullptr ? strnlen(url, 259) : 0)] {
    CopyBounded(m_szNoticePage, url.c_str());
    m_bNoticePending = true;
  });
}

void CLauncherDlg::SetTimer(unsigned id, unsigned milliseconds) {
  FromWorker([this, id, milliseconds] { m_host.SetTimer(id, milliseconds); });
}

int CLauncherDlg::MessageBox(const char* text, const char* caption, unsigned type) {
  const WorkerThreads::Slot self = WorkerThreads::Caller();
  WorkerThreads::StopIfParked(self);
  const int unanswered = queued_window::UnansweredBoxAnswer(type);
  int answer = unanswered;
  // TEXT and CAPTION stay valid while this waits.
  const bool shown = m_queue.Invoke([&] {
    if (self != nullptr && self->parked()) return;
    answer = m_host.MessageBox(text, caption, type);
  });
  WorkerThreads::StopIfParked(self);  // parked while its box was waiting
  return shown ? answer : unanswered;
}
