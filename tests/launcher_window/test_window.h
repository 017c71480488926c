// A top-level X window of the test's own, titled as a program's window, for
// tests that look for windows by title.
//
// Implements: TestWindow, created unmapped (as a minimised window is without
// a window manager) with WM_NAME and _NET_WM_NAME set, and whether it is
// mapped now.
// Does not implement: drawing or events; the connection stays open while the
// object lives.
#pragma once

#include <string>

struct _XDisplay;

namespace test_support {

class TestWindow {
 public:
  TestWindow(const std::string& display, const std::string& title);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  bool ok() const { return display_ != nullptr; }
  bool Mapped() const;

 private:
  _XDisplay* display_;
  unsigned long window_ = 0;
};

}  // namespace test_support
