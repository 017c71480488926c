// Finding, restoring and activating windows that the test makes itself on a
// private X server, with and without a stand-in window manager's properties.
#include "platform/x11_windows/x11_windows.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/scoped_env/scoped_env.h"

// Last: Xlib defines None and Bool as macros, which GoogleTest's headers use
// as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform::x11_windows {
namespace {

// The test's own connection, through which it makes windows and plays the
// window manager's part.
class X11WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
    x_ = XOpenDisplay(server_.display().c_str());
    ASSERT_NE(x_, nullptr);
    root_ = DefaultRootWindow(x_);
  }
  void TearDown() override {
    if (x_ != nullptr) XCloseDisplay(x_);
  }

  Atom A(const char* name) { return XInternAtom(x_, name, False); }

  Window Make(int x, int y, Window parent = None) {
    const Window window = XCreateSimpleWindow(x_, parent == None ? root_ : parent, x, y, 100, 80, 0, 0, 0);
    XMapWindow(x_, window);
    XSync(x_, False);
    return window;
  }
  void SetNetName(Window window, const std::string& title) {
    XChangeProperty(x_, window, A("_NET_WM_NAME"), A("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XSync(x_, False);
  }
  // WM_NAME as type STRING, i.e. Latin-1 bytes.
  void SetWmName(Window window, const std::string& latin1) {
    XChangeProperty(x_, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    XSync(x_, False);
  }
  void SetRootWindows(const char* property, Atom type, const std::vector<long>& values) {
    XChangeProperty(x_, root_, A(property), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(x_, False);
  }
  // The position of WINDOW in the root's stacking order (higher is on top).
  int StackingIndex(Window window) {
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(x_, root_, &root, &parent, &children, &count);
    const int index = static_cast<int>(std::find(children, children + count, window) - children);
    XFree(children);
    return index;
  }

  test_support::PrivateXServer server_;
  Display* x_ = nullptr;
  Window root_ = None;
};

TEST_F(X11WindowsTest, FindsTheExactTitleOnly) {
  const Window settings = Make(0, 0);
  SetNetName(settings, "Vasmir Settings");
  const Window config = Make(10, 10);
  SetWmName(config, "Quorvanel Config");  // an older toolkit: WM_NAME only
  const Window lower_case = Make(20, 20);
  SetNetName(lower_case, "vasmir settings");
  const Window longer = Make(30, 30);
  SetNetName(longer, "Vasmir Settings 2");
  const Window renamed = Make(40, 40);
  SetWmName(renamed, "Old Name");
  SetNetName(renamed, "New Name");
  const Window latin1 = Make(50, 50);
  SetWmName(latin1, "Caf\xE9");
  const Window frame = Make(60, 60);  // a window manager's frame around its client
  const Window framed = Make(0, 0, frame);
  SetNetName(framed, "Framed");

  Desktop desktop(server_.display().c_str());
  ASSERT_TRUE(desktop.connected());
  struct Case {
    const char* title;
    Window expected;
  };
  const Case cases[] = {
      {"Vasmir Settings", settings},
      {"vasmir settings", lower_case},
      {"Vasmir Settings 2", longer},
      {"Vasmir", 0},
      {"Quorvanel Config", config},
      {"QUORVANEL CONFIG", 0},
      {"New Name", renamed},
      {"Old Name", 0},
      {"Caf\xC3\xA9", latin1},
      {"Framed", framed},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(desktop.find_top_level(c.title), c.expected);
  }
}

TEST_F(X11WindowsTest, ClientListOfAWindowManagerPassesOverVanishedWindows) {
  const Window managed = Make(0, 0);
  SetNetName(managed, "Quorvanel Config");
  const Window unmanaged = Make(10, 10);
  SetNetName(unmanaged, "Vasmir Settings");
  const Window vanished = XCreateSimpleWindow(x_, root_, 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(x_, vanished);
  // The list still names a window that is gone: reading it gives BadWindow.
  SetRootWindows("_NET_CLIENT_LIST", XA_WINDOW, {static_cast<long>(vanished), static_cast<long>(managed)});

  // With Xlib's own handler, which ends the process on any error.
  Desktop desktop(server_.display().c_str());
  EXPECT_EQ(desktop.find_top_level("Quorvanel Config"), managed);
  EXPECT_EQ(desktop.find_top_level("Vasmir Settings"), 0u);  // only the managed windows count
  EXPECT_FALSE(desktop.restore(vanished));
  EXPECT_FALSE(desktop.activate(vanished));
  EXPECT_FALSE(desktop.is_iconic(vanished));

  // A handler installed before (the toolkit's) is in place again afterwards.
  const XErrorHandler own = [](Display*, XErrorEvent*) { return 0; };
  XSetErrorHandler(own);
  EXPECT_EQ(desktop.find_top_level("Quorvanel Config"), managed);
  EXPECT_EQ(XSetErrorHandler(nullptr), own);
}

TEST_F(X11WindowsTest, IconicWindowIsRestoredAndActivationRaisesAndFocusesIt) {
  const Window back = Make(0, 0);
  const Window front = Make(50, 50);  // made later: on top
  ASSERT_GT(StackingIndex(front), StackingIndex(back));

  Desktop desktop(server_.display().c_str());
  EXPECT_FALSE(desktop.is_iconic(back));
  // Iconify BACK as a window manager does: unmap it and set its WM_STATE.
  XUnmapWindow(x_, back);
  const long iconic[2] = {3, static_cast<long>(None)};
  XChangeProperty(x_, back, A("WM_STATE"), A("WM_STATE"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(iconic), 2);
  XSync(x_, False);
  EXPECT_TRUE(desktop.is_iconic(back));

  EXPECT_TRUE(desktop.restore(back));
  XWindowAttributes attributes{};
  XGetWindowAttributes(x_, back, &attributes);
  EXPECT_EQ(attributes.map_state, IsViewable);

  EXPECT_TRUE(desktop.activate(back));
  XSync(x_, False);
  EXPECT_GT(StackingIndex(back), StackingIndex(front));
  Window focus = None;
  int revert = 0;
  XGetInputFocus(x_, &focus, &revert);
  EXPECT_EQ(focus, back);
}

TEST_F(X11WindowsTest, WindowManagerIsAskedToActivate) {
  const Window window = Make(0, 0);
  // Play a window manager that supports _NET_ACTIVE_WINDOW.
  SetRootWindows("_NET_SUPPORTED", XA_ATOM, {static_cast<long>(A("_NET_ACTIVE_WINDOW"))});
  XSelectInput(x_, root_, SubstructureRedirectMask);
  XSync(x_, False);

  Desktop desktop(server_.display().c_str());
  // Once with the click's time, once without one (the server's time now).
  const unsigned long click = desktop.server_time();
  ASSERT_NE(click, 0u);
  ASSERT_TRUE(desktop.activate(window, click));
  ASSERT_TRUE(desktop.activate(window));

  auto next_request = [&] {
    XEvent event{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (XPending(x_) == 0) {
        pollfd fd{ConnectionNumber(x_), POLLIN, 0};
        poll(&fd, 1, 100);
        continue;
      }
      XNextEvent(x_, &event);
      if (event.type == ClientMessage && event.xclient.message_type == A("_NET_ACTIVE_WINDOW")) return event;
    }
    return XEvent{};
  };
  const XEvent with_click = next_request();
  ASSERT_EQ(with_click.type, ClientMessage);
  EXPECT_EQ(with_click.xclient.window, window);
  EXPECT_EQ(with_click.xclient.data.l[0], 2);  // on the user's behalf
  EXPECT_EQ(static_cast<unsigned long>(with_click.xclient.data.l[1]), click);
  const XEvent without = next_request();
  ASSERT_EQ(without.type, ClientMessage);
  EXPECT_GE(static_cast<unsigned long>(without.xclient.data.l[1]),
            click);  // never 0, which reads as "no time"
}

TEST(X11Windows, NoDisplayFindsNothing) {
  test_support::ScopedEnv no_display("DISPLAY", std::nullopt);
  Desktop desktop;
  EXPECT_FALSE(desktop.connected());
  EXPECT_EQ(desktop.find_top_level("Vasmir Settings"), 0u);
  EXPECT_FALSE(desktop.activate(1));
}

}  // namespace
}  // namespace platform::x11_windows
