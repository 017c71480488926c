// XResources, RequestClose and GrabPixels on Xlib.
#include "tests/settings_window/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace test_support {

XResources::XResources(const std::string& display, const std::string& resources)
    : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) return;
  // PropModeReplace drops the resources set before, so the text has to hold all that the program
  // should see.
  XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  // The program under test reads the property over its own connection, so the server must have it
  // before the constructor returns.
  XSync(display_, False);
}

XResources::~XResources() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool RequestClose(const std::string& display_name, const std::string& title) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  bool sent = false;
  // Looks at direct children of the root only; a window that a window manager had put inside a
  // frame would not be reached.
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && !sent; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
        if (title == name) {
          XEvent event{};
          event.xclient.type = ClientMessage;
          event.xclient.window = children[i];
          event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
          event.xclient.format = 32;
          event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
          event.xclient.data.l[1] = CurrentTime;
          // The empty event mask sends the event to the client that created the window, whatever
          // events it selected. A nonzero result means the request was made, not that the window
          // has closed.
          sent = XSendEvent(display, children[i], False, NoEventMask, &event) != 0;
        }
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

std::vector<std::uint8_t> GrabPixels(const std::string& display_name, int x, int y, int width, int height) {
  std::vector<std::uint8_t> rgb;
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return rgb;
  // The rectangle must lie wholly on the screen: otherwise the server reports BadMatch, which
  // Xlib's default error handler answers by ending the process.
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  const Visual* visual = DefaultVisual(display, DefaultScreen(display));
  if (image != nullptr) {
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        // 24-bit TrueColor, as the tests' Xvfb has (the image itself carries no masks).
        const unsigned long pixel = XGetPixel(image, column, row);
        // These shifts fit the masks 0xFF0000, 0xFF00 and 0xFF: pixel 0x22446C gives the bytes 34,
        // 68, 108.
        rgb.push_back(static_cast<std::uint8_t>((pixel & visual->red_mask) >> 16));
        rgb.push_back(static_cast<std::uint8_t>((pixel & visual->green_mask) >> 8));
        rgb.push_back(static_cast<std::uint8_t>(pixel & visual->blue_mask));
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return rgb;
}

}  // namespace test_support
