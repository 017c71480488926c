/*
 * Writes the given text over the root window's whole RESOURCE_MANAGER property, syncs so that
 * later clients read it, then holds the connection until destruction; a failed open leaves nothing
 * to write or close.
 */
#include "tests/settings_window/x_resources.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace test_support {

XResources::XResources(const std::string& display, const std::string& resources)
    : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) return;
  XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(display_, False);
}

XResources::~XResources() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

}  // namespace test_support
