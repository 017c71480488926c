#include "launcher/app/launcher_app.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "launcher/app/process_functions.h"
#include "launcher/app/update_log.h"
#include "launcher/app/version_url.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/msgbox/msgbox.h"

namespace {

// Test hook: QUORVANEL_TEST_DUMMY_WAIT_MS (milliseconds, at most 600000)
// keeps a dummy process running that long before its window, so that the
// start-up tests can see it run and start a second launcher against it.
void HoldDummyForTests() {
  const char* wait = std::getenv("QUORVANEL_TEST_DUMMY_WAIT_MS");
  if (wait == nullptr) return;
  const unsigned long ms = std::strtoul(wait, nullptr, 10);
  platform::clock::sleep_ms(static_cast<std::uint32_t>(std::min(ms, 600000ul)));
}

}  // namespace

CLauncherApp::CLauncherApp() {
  OpenUpdateLog();
  WriteLogFlush("****************** INSTALL STARTING : %s ************************\n", "_LF");
  WriteLogFlush("VERSION URL = %s\n", g_szBuiltInVersionUrl);
  WriteLogFlush("Ver - %s\n", "version");
  WriteLogFlush("Reg - %s\n", "Software\\Derumo\\Quorvanel_LF");
}

CLauncherApp::~CLauncherApp() {
  // Windows refuses to delete a program file that is running, so the dummy
  // file of a running dummy process (this one included) stays; Linux would
  // delete it, so leave it alone while a program runs from it.
  const char* dummy = m_Process.DummyName();
  if (dummy[0] == '\0' || IsProcessRunning(dummy, "")) return;
  platform::files::delete_file(dummy);  // relative to the current folder; may well be absent
}

bool CLauncherApp::InitInstance(MainWindow run_main_window) {
  LoadVersionUrl();
  if (!m_Process.Prepare(m_lpCmdLine)) {
    // Without a display the no-display message is all there is to say.
    if (m_Process.SaidNoDisplay()) return false;
    platform::msgbox::show("Quorvanel Launcher", "게임 클라이언트 구동에 필요한 정보가 존재하지않습니다.",
                           platform::msgbox::Buttons::kOk, platform::msgbox::Icon::kWarning);
    return false;
  }
  HoldDummyForTests();
  char launcher_dir[kNameSize];
  m_Process.GetLauncherDir(launcher_dir);
  run_main_window(launcher_dir, m_Process.Args());
  return false;
}
