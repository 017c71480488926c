// A window for tests of the update runs: records every call in order.
//
// Implements: UpdateRunWindow by recording. Texts that travel by pointer
// (WM_UPDATE_STATUS, WM_UPDATE_SPEED, WM_UPDATE_FILE_PROGRESS) are copied
// while Send runs, as the real window copies them. Message boxes answer
// IDOK. Safe to call from any thread; read the records when the run has
// ended (or under your own synchronisation with events()).
//
// Does not implement: painting, timers that fire, closing anything.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "launcher/patch/update_window.h"

namespace test_support {

class RecordingWindow : public UpdateRunWindow {
 public:
  enum class Kind {
    kSend,
    kPost,
    kStatusText,
    kVersionText,
    kFileBar,
    kButtonsEnabled,
    kGameStartPressed,
    kNoticeUrl,
    kTimer,
    kMessageBox,
  };

  struct Event {
    Kind kind;
    unsigned message = 0;  // kSend / kPost; the timer id for kTimer
    WPARAM wParam = 0;     // as sent (a text's pointer is not kept valid)
    LPARAM lParam = 0;     // kSend / kPost; bar value; timer period; 1/0 flags
    std::string text;      // copied text; caption + "\n" + text for boxes
    unsigned type = 0;     // message box type
  };

  explicit RecordingWindow(std::string game_dir = {}) : game_dir_(std::move(game_dir)) {}

  LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override;
  void Post(unsigned message, WPARAM wParam, LPARAM lParam) override;
  void SetStatusText(const char* text, bool invalidate) override;
  void SetVersionText(const char* text) override;
  void SetFileBar(int value) override;
  void SetButtonsEnabled(bool enable) override;
  void SetGameStartPressed() override;
  void SetNoticeUrl(const char* url) override;
  void SetTimer(unsigned id, unsigned milliseconds) override;
  int MessageBox(const char* text, const char* caption, unsigned type) override;
  const char* GameDir() const override { return game_dir_.c_str(); }

  std::vector<Event> events() const;
  // Only the messages sent (Send) with the given number, in order.
  std::vector<Event> sent(unsigned message) const;
  // The texts of the messages sent with the given number.
  std::vector<std::string> sent_texts(unsigned message) const;

 private:
  void Record(Event event);

  std::string game_dir_;
  mutable std::mutex lock_;
  std::vector<Event> events_;
};

}  // namespace test_support
