// RecordingWindow: a UpdateRunWindow that records, for tests.
#include "tests/support/recording_window/recording_window.h"

namespace test_support {
namespace {

// Send reads wParam as a string address for these messages, so a message whose wParam is a plain
// number must not be listed here.
bool CarriesText(unsigned message) {
  return message == win32::WM_UPDATE_STATUS || message == win32::WM_UPDATE_SPEED ||
         message == win32::WM_UPDATE_FILE_PROGRESS;
}

// Building a std::string from a null pointer is undefined, so null is recorded as "" and looks the
// same as an empty text.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void RecordingWindow::Record(Event event) {
  // The order in which threads get this lock is the order of the records.
  std::lock_guard<std::mutex> guard(lock_);
  events_.push_back(std::move(event));
}

LRESULT RecordingWindow::Send(unsigned message, WPARAM wParam, LPARAM lParam) {
  Event event{Kind::kSend, message, wParam, lParam, {}, 0};
  if (CarriesText(message) && wParam != 0) event.text = reinterpret_cast<const char*>(wParam);
  Record(std::move(event));
  return 0;
}

void RecordingWindow::Post(unsigned message, WPARAM wParam, LPARAM lParam) {
  // A posted message's text pointer would not outlive the call: none is read.
  Record({Kind::kPost, message, wParam, lParam, {}, 0});
}

void RecordingWindow::SetStatusText(const char* text, bool invalidate) {
  // The status line holds at most 1023 characters.
  Record({Kind::kStatusText, 0, 0, invalidate ? 1 : 0, Text(text).substr(0, 1023), 0});
}

void RecordingWindow::SetVersionText(const char* text) {
  // Cut like the status text: of 1500 characters the first 1023 are kept.
  Record({Kind::kVersionText, 0, 0, 0, Text(text).substr(0, 1023), 0});
}

void RecordingWindow::SetFileBar(int value) { Record({Kind::kFileBar, 0, 0, value, {}, 0}); }

void RecordingWindow::SetButtonsEnabled(bool enable) {
  Record({Kind::kButtonsEnabled, 0, 0, enable ? 1 : 0, {}, 0});
}

void RecordingWindow::SetGameStartPressed() { Record({Kind::kGameStartPressed, 0, 0, 1, {}, 0}); }

void RecordingWindow::SetNoticeUrl(const char* url) {
  Record({Kind::kNoticeUrl, 0, 0, 0, Text(url), 0});
}

void RecordingWindow::SetTimer(unsigned id, unsigned milliseconds) {
  Record({Kind::kTimer, id, 0, static_cast<LPARAM>(milliseconds), {}, 0});
}

int RecordingWindow::MessageBox(const char* text, const char* caption, unsigned type) {
  // The newline is there even when both texts are null, which gives "\n".
  Record({Kind::kMessageBox, 0, 0, 0, Text(caption) + "\n" + Text(text), type});
  return win32::IDOK;
}

std::vector<RecordingWindow::Event> RecordingWindow::events() const {
  // The copy is complete before the guard unlocks, so a caller can walk it while other threads
  // still record.
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

std::vector<RecordingWindow::Event> RecordingWindow::sent(unsigned message) const {
  std::vector<Event> result;
  std::lock_guard<std::mutex> guard(lock_);
  for (const Event& event : events_) {
    // The kind is tested too, because Post stores the same message numbers and SetTimer puts its
    // id in this field.
    if (event.kind == Kind::kSend && event.message == message) result.push_back(event);
  }
  return result;
}

std::vector<std::string> RecordingWindow::sent_texts(unsigned message) const {
  std::vector<std::string> texts;
  // sent() takes the non-recursive lock_ itself, so holding it here would deadlock. Messages
  // outside CarriesText give empty strings.
  for (const Event& event : sent(message)) texts.push_back(event.text);
  return texts;
}

}  // namespace test_support
