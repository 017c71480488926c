// What the windows that queue the update runs' calls for their own thread
// share (the launcher's main window and the headless patcher's terminal).
//
// Implements: the copy of an update message made at the call (UpdateMessage:
// a text message's text copied and cut, its pointer never kept), the cut of
// the texts a label holds (LabelText), which messages carry a text
// (IsTextMessage), and the rule for message boxes: which are Yes/No boxes and
// what a box answers that nobody can answer (a window that has ended, a
// terminal).
//
// Does not implement: the queue (platform/ui_queue), what a window does with a
// message, or showing a box.
#pragma once

#include <cstddef>
#include <string>

#include "launcher/patch/update_window.h"

namespace queued_window {

// What a label holds of a text, in bytes.
inline constexpr std::size_t kMaxLabelText = 1023;

// At most kMaxLabelText bytes of TEXT (up to its NUL); empty for null.
std::string LabelText(const char* text);

// The messages whose wParam points to a text: WM_UPDATE_STATUS,
// WM_UPDATE_SPEED and WM_UPDATE_FILE_PROGRESS.
bool IsTextMessage(unsigned message);

// Whether a box of TYPE offers Yes and No (its button part is MB_YESNO; the
// icon and other flags do not count).
bool IsYesNoBox(unsigned type);
// The answer of a box of TYPE that is never answered: IDNO for a Yes/No box,
// else IDOK.
int UnansweredBoxAnswer(unsigned type);

// An update message as the window thread handles it.
struct UpdateMessage {
  unsigned message = 0;
  std::string text;   // a text message's text (LabelText), else empty
  WPARAM wParam = 0;  // 0 for a text message: the sender's text may be gone
  LPARAM lParam = 0;

  // Copies what wParam points to for a text message, at the call.
  static UpdateMessage Copy(unsigned message, WPARAM wParam, LPARAM lParam);
};

}  // namespace queued_window
