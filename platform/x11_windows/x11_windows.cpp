// Finding, restoring and activating top-level windows through Xlib.
#include "platform/x11_windows/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/utf8/utf8.h"
#include "platform/x11_windows/error_trap.h"

namespace platform::x11_windows {

namespace {

constexpr long kIconicState = 3;      // ICCCM WM_STATE
constexpr long kSourcePager = 2;      // EWMH: a request on the user's behalf
constexpr long kLongestTitle = 1024;  // in 32-bit units: titles longer than 4 KiB match nothing

struct Property {
  Atom type = None;
  int format = 0;
  std::vector<unsigned char> bytes;  // items of format 32 as longs, as Xlib hands them out
  unsigned long items = 0;
};

// The whole of WINDOW's property NAME when it is at most LONGS 32-bit units
// long; nothing when it is missing, longer, or the window is gone.
std::optional<Property> ReadProperty(Display* display, Window window, Atom name, long longs) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, bytes_after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, name, 0, longs, False, AnyPropertyType, &type,
                                        &format, &items, &bytes_after, &data);
  if (status != Success || type == None) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  Property property;
  property.type = type;
  property.format = format;
  property.items = items;
  const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  if (data != nullptr) property.bytes.assign(data, data + items * unit);
  XFree(data);
  if (bytes_after != 0) return std::nullopt;
  return property;
}

std::vector<long> Longs(const Property& property) {
  std::vector<long> values(property.format == 32 ? property.items : 0);
  if (!values.empty()) std::memcpy(values.data(), property.bytes.data(), values.size() * sizeof(long));
  return values;
}

std::string Latin1ToUtf8(const std::vector<unsigned char>& bytes) {
  std::string text;
  for (const unsigned char c : bytes) utf8::Append(text, c);  // Latin-1 is U+0000..U+00FF
  return text;
}

// WINDOW's title in UTF-8: _NET_WM_NAME, else WM_NAME (Latin-1 when its
// type is STRING). Nothing when it has none.
std::optional<std::string> Title(Display* display, Window window) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  if (auto name = ReadProperty(display, window, net_wm_name, kLongestTitle); name && name->format == 8) {
    if (name->type == utf8) return std::string(name->bytes.begin(), name->bytes.end());
  }
  auto name = ReadProperty(display, window, XA_WM_NAME, kLongestTitle);
  if (!name || name->format != 8) return std::nullopt;
  if (name->type == XA_STRING) return Latin1ToUtf8(name->bytes);
  return std::string(name->bytes.begin(), name->bytes.end());
}

bool HasTitle(Display* display, Window window, std::string_view title) {
  const std::optional<std::string> name = Title(display, window);
  return name && *name == title;
}

// The children of WINDOW, topmost first; none when it is gone.
std::vector<Window> ChildrenTopFirst(Display* display, Window window) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> list;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
    list.assign(children, children + count);  // bottom to top
  }
  if (children != nullptr) XFree(children);
  return {list.rbegin(), list.rend()};
}

// Whether the window manager announces support for ATOM_NAME.
bool ManagerSupports(Display* display, const char* atom_name) {
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  const Atom wanted = XInternAtom(display, atom_name, False);
  const auto list = ReadProperty(display, DefaultRootWindow(display), supported, 4096);
  if (!list || list->type != XA_ATOM) return false;
  for (const long atom : Longs(*list)) {
    if (static_cast<Atom>(atom) == wanted) return true;
  }
  return false;
}

}  // namespace

Desktop::Desktop(const char* display_name) : display_(XOpenDisplay(display_name)) {}

Desktop::~Desktop() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

WindowId Desktop::find_top_level(std::string_view title) const {
  if (display_ == nullptr) return 0;
  ErrorTrap trap(display_);
  const Window root = DefaultRootWindow(display_);

  // A window manager lists the windows it manages: those are the top-level
  // windows, whatever frames it has put around them.
  const Atom client_list = XInternAtom(display_, "_NET_CLIENT_LIST", False);
  if (const auto managed = ReadProperty(display_, root, client_list, 1 << 16);
      managed && managed->type == XA_WINDOW) {
    for (const long window : Longs(*managed)) {
      if (HasTitle(display_, static_cast<Window>(window), title)) return static_cast<WindowId>(window);
    }
    return 0;
  }

  // Otherwise the root's children, and one level below each for a frame.
  for (const Window top : ChildrenTopFirst(display_, root)) {
    if (HasTitle(display_, top, title)) return top;
    for (const Window inner : ChildrenTopFirst(display_, top)) {
      if (HasTitle(display_, inner, title)) return inner;
    }
  }
  return 0;
}

bool Desktop::is_iconic(WindowId window) const {
  if (display_ == nullptr || window == 0) return false;
  ErrorTrap trap(display_);
  const Atom wm_state = XInternAtom(display_, "WM_STATE", False);
  const auto state = ReadProperty(display_, window, wm_state, 2);
  if (!state || state->type != wm_state) return false;
  const std::vector<long> values = Longs(*state);
  return !values.empty() && values[0] == kIconicState;
}

bool Desktop::restore(WindowId window) const {
  if (display_ == nullptr || window == 0) return false;
  ErrorTrap trap(display_);
  XMapWindow(display_, window);
  return !trap.CaughtError();
}

unsigned long Desktop::server_time() const {
  if (display_ == nullptr) return 0;
  const Window root = DefaultRootWindow(display_);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window probe = XCreateWindow(display_, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                     CopyFromParent, CWEventMask, &attributes);
  const Atom name = XInternAtom(display_, "_QUORVANEL_TIME", False);
  XChangeProperty(display_, probe, name, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event{};
  // The server always reports the change: this waits one round trip.
  XWindowEvent(display_, probe, PropertyChangeMask, &event);
  XDestroyWindow(display_, probe);
  XFlush(display_);
  return event.xproperty.time;
}

bool Desktop::activate(WindowId window, unsigned long timestamp) const {
  if (display_ == nullptr || window == 0) return false;
  ErrorTrap trap(display_);
  const Window root = DefaultRootWindow(display_);
  if (timestamp == 0) timestamp = server_time();
  if (ManagerSupports(display_, "_NET_ACTIVE_WINDOW")) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = kSourcePager;
    event.xclient.data.l[1] = static_cast<long>(timestamp);
    event.xclient.data.l[2] = None;  // no window of ours is active
    XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    return !trap.CaughtError();
  }
  XMapRaised(display_, window);
  if (trap.CaughtError()) return false;
  // The window is there and raised. The focus follows once the server has
  // mapped it; where a window manager maps it later the window cannot take
  // the focus yet (BadMatch), which leaves it raised.
  XSetInputFocus(display_, window, RevertToParent, timestamp);
  trap.CaughtError();
  return true;
}

}  // namespace platform::x11_windows
