// Opening addresses in a probe process whose desktop settings name a fake
// default browser, or no browser at all.
#include "platform/shell_open/shell_open.h"

#include <gtest/gtest.h>

#include "tests/support/fake_browser/fake_browser.h"
#include "tests/support/private_xserver/private_xserver.h"

namespace {

using test_support::FakeBrowser;

TEST(ShellOpen, DefaultHandlerGetsTheAddress) {
  // The second address holds a space and an ampersand, so the match below fails if it is split,
  // cut or rewritten on its way to the handler.
  for (const std::string address :
       {"https://www.quorvanel.example/errors/failed-process-start", "http://127.0.0.1:8080/a b?x=1&y=2"}) {
    SCOPED_TRACE(address);
    FakeBrowser browser;
    const test_support::Child probe = test_support::Spawn({SHELL_OPEN_PROBE, address}, browser.Env());
    EXPECT_EQ(test_support::Wait(probe, std::chrono::seconds(20)), 0);
    // Exit code 0 only tells that the handler was started, so what it received is waited for
    // separately.
    EXPECT_EQ(browser.WaitForOpened(std::chrono::seconds(20)), address + "\n");
  }
}

TEST(ShellOpen, NoHandlerIsReportedWithAReason) {
  FakeBrowser none(false);
  test_support::TempDir dir("shell_open_test");
  const std::string output = dir / "probe.out";
  const test_support::Child probe =
      test_support::Spawn({SHELL_OPEN_PROBE, "https://www.quorvanel.example/"}, none.Env(), output);
  EXPECT_EQ(test_support::Wait(probe, std::chrono::seconds(20)), 1);
  // The probe prints the reason plus a newline, so an empty reason would still leave 1 byte.
  EXPECT_GT(test_support::ReadFile(output).size(), 1u) << "a reason, not an empty line";
}

}  // namespace
