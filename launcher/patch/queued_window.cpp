// The queued windows' shared rules; see queued_window.h.
#include "launcher/patch/queued_window.h"

#include <cstring>

namespace queued_window {

std::string LabelText(const char* text) {
  if (text == nullptr) return {};
  // The scan ends at the cut, so a longer text is never read to its NUL; the cut counts bytes and
  // may split a multibyte character.
  return std::string(text, strnlen(text, kMaxLabelText));
}

bool IsTextMessage(unsigned message) {
  return message == win32::WM_UPDATE_STATUS || message == win32::WM_UPDATE_SPEED ||
         message == win32::WM_UPDATE_FILE_PROGRESS;
}

// The icon bits go first: MB_YESNO | MB_ICONQUESTION compares as plain MB_YESNO.
bool IsYesNoBox(unsigned type) { return (type & win32::MB_TYPEMASK) == win32::MB_YESNO; }

int UnansweredBoxAnswer(unsigned type) { return IsYesNoBox(type) ? win32::IDNO : win32::IDOK; }

UpdateMessage UpdateMessage::Copy(unsigned message, WPARAM wParam, LPARAM lParam) {
  if (!IsTextMessage(message)) return {message, {}, wParam, lParam};
  // The sender's text must still be alive here; afterwards only the copy is used.
  return {message, LabelText(reinterpret_cast<const char*>(wParam)), 0, lParam};
}

}  // namespace queued_window
