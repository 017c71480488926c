// Catching the X errors of one stretch of calls.
//
// Implements: ErrorTrap, which while it lives catches every X error of one
// connection (a window that vanished answers BadWindow, which Xlib's own
// handler makes fatal) and hands errors of other connections to the handler
// that was installed before, such as the toolkit's. Only one trap is active
// in the process at a time.
//
// Does not implement: I/O errors (a server that goes away still ends the
// process), traps on several threads at once.
#pragma once

#include <X11/Xlib.h>

#include <mutex>

namespace platform::x11_windows {

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  // Waits for the server to answer every request made meanwhile, then puts
  // the previous handler back.
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Whether an error of the connection came in since the trap was set or
  // the last call; waits for the server to answer every request first.
  bool CaughtError();

 private:
  std::unique_lock<std::mutex> lock_;
  Display* display_;
  XErrorHandler previous_;
};

}  // namespace platform::x11_windows
