// TestWindow on Xlib.
#include "tests/launcher_window/test_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace test_support {

TestWindow::TestWindow(const std::string& display, const std::string& title)
    : display_(XOpenDisplay(display.c_str())) {
  // The object stays usable for ok() and Mapped(), while window_ keeps its 0.
  if (display_ == nullptr) return;
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 600, 600, 80, 60, 0, 0, 0);
  XStoreName(display_, window_, title.c_str());
  XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                  XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.c_str()), static_cast<int>(title.size()));
  // Xlib buffers requests; this round trip has the server handle them before the constructor
  // returns, so another client can find the title at once.
  XSync(display_, False);
}

TestWindow::~TestWindow() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool TestWindow::Mapped() const {
  XWindowAttributes attributes;
  // The null test must come first, since Xlib would dereference the display. The parent is the
  // root window, so IsViewable comes down to this window being mapped.
  return display_ != nullptr && XGetWindowAttributes(display_, window_, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

}  // namespace test_support
