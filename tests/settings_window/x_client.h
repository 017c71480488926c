// Test helpers that talk to an X server directly, for what xdotool cannot do.
//
// XResources: X resources (such as the DPI that GLFW reads its scale factor
// from) set for as long as the object lives. It holds a connection meanwhile:
// Xvfb drops the resources when its last client leaves.
// RequestClose: what a window manager's close button sends (WM_DELETE_WINDOW).
// GrabPixels: a small rectangle of the screen, fast enough to poll while
// waiting for a program to draw what it was sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace test_support {

class XResources {
 public:
  XResources(const std::string& display, const std::string& resources);
  ~XResources();
  XResources(const XResources&) = delete;
  XResources& operator=(const XResources&) = delete;
  bool ok() const { return display_ != nullptr; }

 private:
  _XDisplay* display_;
};

// Asks the top-level window titled exactly TITLE to close; false when there
// is no such window.
bool RequestClose(const std::string& display, const std::string& title);

// The RGB bytes of the screen's rectangle at (X, Y) of WIDTH x HEIGHT pixels,
// as drawn now; empty when the server cannot be read.
std::vector<std::uint8_t> GrabPixels(const std::string& display, int x, int y, int width, int height);

}  // namespace test_support
