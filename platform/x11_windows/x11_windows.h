// Other programs' top-level windows on the X display.
//
// Implements: FindWindow with no class and an exact title (the window
// manager's client list where it keeps one, else the root's children and
// their children, for window managers that put a frame around each client;
// `_NET_WM_NAME`, else WM_NAME), IsIconic (WM_STATE is IconicState),
// ShowWindow(SW_RESTORE) (map the window: an iconified window returns to its
// normal state) and SetForegroundWindow (ask the window manager through
// `_NET_ACTIVE_WINDOW` where it supports that, else raise and focus the
// window ourselves). Windows that vanish while they are looked at are
// passed over: X errors of these calls are caught, never fatal.
//
// Does not implement: window classes, other ShowWindow modes, enumerating or
// moving windows, Wayland. Where no X server answers, no window is found.
#pragma once

#include <string_view>

typedef struct _XDisplay Display;

namespace platform::x11_windows {

// An X window id; 0 is none.
using WindowId = unsigned long;

// One connection to an X server, for the calls below.
class Desktop {
 public:
  // Connects to DISPLAY_NAME, or to $DISPLAY when null. Without a server
  // connected() is false and every call answers "none" or false.
  explicit Desktop(const char* display_name = nullptr);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool connected() const { return display_ != nullptr; }

  // A top-level window titled exactly TITLE (UTF-8, byte for byte: letter
  // case counts), the topmost where several are; 0 when there is none.
  WindowId find_top_level(std::string_view title) const;

  // Whether WINDOW is iconified (minimised).
  bool is_iconic(WindowId window) const;

  // Maps WINDOW. False when it is gone.
  bool restore(WindowId window) const;

  // Brings WINDOW to the front with the input focus, on behalf of the user
  // action at TIMESTAMP (the X server's time of the click that asked for it;
  // 0: the server's time now, as window managers distrust requests without
  // one). False when it is gone.
  bool activate(WindowId window, unsigned long timestamp = 0) const;

  // The X server's time now, read back from a property change of a window of
  // our own; 0 without a server.
  unsigned long server_time() const;

 private:
  Display* display_ = nullptr;
};

}  // namespace platform::x11_windows
