// A window that takes every call of an update run and shows nothing.
//
// Implements: UpdateRunWindow with every operation doing nothing (Send answers
// 0, message boxes IDOK), for benchmarks and tests that look at one or two
// calls only: derive and override those.
//
// Does not implement: recording (RecordingWindow does) or any locking.
#pragma once

#include <string>
#include <utility>

#include "launcher/patch/update_window.h"

namespace test_support {

class QuietWindow : public UpdateRunWindow {
 public:
  explicit QuietWindow(std::string game_dir = {}) : game_dir_(std::move(game_dir)) {}

  LRESULT Send(unsigned, WPARAM, LPARAM) override { return 0; }
  void Post(unsigned, WPARAM, LPARAM) override {}
  void SetStatusText(const char*, bool) override {}
  void SetVersionText(const char*) override {}
  void SetFileBar(int) override {}
  void SetButtonsEnabled(bool) override {}
  void SetGameStartPressed() override {}
  void SetNoticeUrl(const char*) override {}
  void SetTimer(unsigned, unsigned) override {}
  int MessageBox(const char*, const char*, unsigned) override { return win32::IDOK; }
  const char* GameDir() const override { return game_dir_.c_str(); }

 private:
  std::string game_dir_;
};

}  // namespace test_support
