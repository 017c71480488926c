#include "platform/x11_windows/error_trap.h"

namespace platform::x11_windows {

namespace {

// Xlib's handler is one per process; these belong to the active trap.
std::mutex g_trap_mutex;
Display* g_trapped_display = nullptr;
XErrorHandler g_previous_handler = nullptr;
bool g_caught = false;

int Catch(Display* display, XErrorEvent* error) {
  if (display == g_trapped_display) {
    g_caught = true;
    return 0;
  }
  return g_previous_handler != nullptr ? g_previous_handler(display, error) : 0;
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display) : lock_(g_trap_mutex), display_(display) {
  // Errors of earlier requests are not ours to catch.
  XSync(display_, False);
  g_trapped_display = display_;
  g_caught = false;
  previous_ = XSetErrorHandler(Catch);
  g_previous_handler = previous_;
}

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(previous_);
  g_trapped_display = nullptr;
  g_previous_handler = nullptr;
}

bool ErrorTrap::CaughtError() {
  XSync(display_, False);
  const bool caught = g_caught;
  g_caught = false;
  return caught;
}

}  // namespace platform::x11_windows
