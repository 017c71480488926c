// A default web browser of the test's own, for programs the test starts.
//
// Implements: FakeBrowser, a temporary set of XDG folders in which a small
// script is the desktop's default handler of http and https addresses
// (applications/fake.desktop, with startup notification, and a mimeapps.list
// naming it); Env() gives the
// variables that point a child program at them (set them before the child
// first uses GIO: it reads the folders once). The script writes the
// arguments it was started with, one a line, to a file the test waits for,
// and its startup id or activation token beside it.
// With installed = false the folders hold no handler at all.
//
// Does not implement: other schemes or file types, a browser that shows
// anything.
//
//   test_support::FakeBrowser browser;
//   Spawn({program}, browser.Env());
//   EXPECT_EQ(browser.WaitForOpened(std::chrono::seconds(20)), "https://example/\n");
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "tests/support/temp_dir/temp_dir.h"

namespace test_support {

class FakeBrowser {
 public:
  explicit FakeBrowser(bool installed = true) {
    WriteFile(dir_ / "data-dirs/.keep", "");
    WriteFile(dir_ / "config-dirs/.keep", "");
    WriteFile(dir_ / "config/.keep", "");
    if (!installed) return;
    const std::string record = dir_ / "opened";
    WriteFile(dir_ / "fake-browser",
              "#!/bin/sh\nprintf '%s' \"$DESKTOP_STARTUP_ID$XDG_ACTIVATION_TOKEN\" > '" + record +
                  ".startup-id'\nprintf '%s\\n' \"$@\" > '" + record + ".tmp' && mv '" + record + ".tmp' '" +
                  record + "'\n",
              0755);
    WriteFile(dir_ / "data/applications/fake.desktop",
              "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + (dir_ / "fake-browser") +
                  " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nStartupNotify=true\n");
    WriteFile(dir_ / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=fake.desktop\n"
              "x-scheme-handler/https=fake.desktop\n");
  }

  // XDG_DATA_HOME and XDG_CONFIG_HOME at these folders, and the system-wide
  // lists at empty ones, so that no handler of the machine answers.
  std::map<std::string, std::string> Env() const {
    return {{"XDG_DATA_HOME", dir_ / "data"},
            {"XDG_CONFIG_HOME", dir_ / "config"},
            {"XDG_DATA_DIRS", dir_ / "data-dirs"},
            {"XDG_CONFIG_DIRS", dir_ / "config-dirs"}};
  }

  // Whether the browser has been started so far.
  bool Opened() const { return Exists(dir_ / "opened"); }

  // Waits up to TIMEOUT for the browser to be started; its arguments, one a
  // line, or "" when it was not started in time.
  std::string WaitForOpened(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Opened()) {
      if (std::chrono::steady_clock::now() > deadline) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadFile(dir_ / "opened");
  }

  // The startup id (X11) or activation token (Wayland) the browser was
  // started with, once it was: "" without a launch context.
  std::string StartupId() const { return ReadFile(dir_ / "opened.startup-id"); }

 private:
  TempDir dir_{"fake_browser"};
};

}  // namespace test_support
