// Message boxes shown by msgbox_probe on a private X server and answered with
// xdotool as a user would.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/wait_until/wait_until.h"

namespace {

using test_support::PrivateXServer;

struct ProbeRun {
  int exit_code;
  std::string output;
};

// Runs the probe with ARGS on DISPLAY and, when KEY is given, answers its
// box (titled CAPTION) with KEY.
ProbeRun Probe(const PrivateXServer* x, const std::vector<std::string>& args, const std::string& key) {
  const std::string output = "/tmp/msgbox_test." + std::to_string(getpid()) + ".out";
  std::vector<std::string> argv = {MSGBOX_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto child = test_support::Spawn(argv, {{"DISPLAY", x ? x->display() : ""}}, output);
  bool answered = true;
  if (x != nullptr && !key.empty()) answered = !x->AnswerWindow(args[0], key).empty();
  ProbeRun run{test_support::Wait(child, std::chrono::seconds(30)), test_support::ReadFile(output)};
  unlink(output.c_str());
  EXPECT_TRUE(answered) << "no box titled " << args[0];
  return run;
}

TEST(MessageBox, KeysGiveTheAnswersOfTheButtonSet) {
  PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  struct Case {
    const char* buttons;
    const char* key;
    const char* answer;
  };
  const Case cases[] = {
      {"yesno", "Return", "yes\n"},   // Yes is the default button
      {"yesno", "Escape", "no\n"},
      {"ok", "Return", "ok\n"},
      {"ok", "Escape", "ok\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.buttons) + " " + c.key);
    const ProbeRun run = Probe(&x, {"Quorvanel Launcher", "업데이트 프로그램이 실행중입니다.", c.buttons}, c.key);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, c.answer);
  }
}

// The OK box of the probe is a warning: it shows the theme's warning sign
// (yellow), which a GtkMessageDialog of type WARNING alone does not draw.
TEST(MessageBox, AWarningShowsTheWarningSign) {
  PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const test_support::TempDir dir("msgbox_test");
  const auto child = test_support::Spawn({MSGBOX_PROBE, "Vasmir Launcher", "text", "ok"},
                                         {{"DISPLAY", x.display()}}, dir / "probe.out");
  const std::string box = x.WaitForWindow("Vasmir Launcher");
  ASSERT_FALSE(box.empty());
  // Yellow pixels of the box as drawn now.
  auto yellow = [&] {
    const std::string shot = dir / "box.ppm";
    test_support::Wait(
        test_support::Spawn({"/usr/bin/import", "-display", x.display(), "-window", box, "-depth", "8", shot},
                            {}),
        std::chrono::seconds(20));
    // P6, width, height, 255, then RGB bytes.
    const std::string ppm = test_support::ReadFile(shot);
    std::size_t at = 0;
    for (int fields = 0; fields < 4 && at < ppm.size(); ++fields) {
      at = ppm.find_first_of(" \n", at);
      at = at == std::string::npos ? ppm.size() : at + 1;
    }
    int count = 0;
    for (std::size_t i = at; i + 2 < ppm.size(); i += 3) {
      const auto r = static_cast<unsigned char>(ppm[i]), g = static_cast<unsigned char>(ppm[i + 1]),
                 b = static_cast<unsigned char>(ppm[i + 2]);
      if (r > 180 && g > 120 && b < 90) ++count;
    }
    return count;
  };
  // Drawn once GTK has painted it.
  EXPECT_TRUE(test_support::WaitUntil([&] { return yellow() >= 100; }, std::chrono::seconds(20)));
  EXPECT_FALSE(x.AnswerWindow("Vasmir Launcher", "Return").empty());
  EXPECT_EQ(test_support::Wait(child, std::chrono::seconds(30)), 0);
}

TEST(MessageBox, WorkerThreadBlocksWhileTheUiThreadShowsTheBox) {
  PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const ProbeRun run = Probe(&x, {"From a worker", "text", "yesno", "worker"}, "Return");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "yes ui\n");
}

TEST(MessageBox, WithoutDisplayWritesToStandardErrorAndAnswersNo) {
  const ProbeRun yes_no = Probe(nullptr, {"Quorvanel Launcher", "런쳐 구동에 실패하였습니다.", "yesno"}, "");
  EXPECT_EQ(yes_no.exit_code, 0);
  EXPECT_NE(yes_no.output.find("Quorvanel Launcher: 런쳐 구동에 실패하였습니다.\n"), std::string::npos);
  EXPECT_NE(yes_no.output.find("no\n"), std::string::npos);

  const ProbeRun ok = Probe(nullptr, {"WARNING", "A file(x.dmy) attribute (~RO) is not changing.", "ok"}, "");
  EXPECT_NE(ok.output.find("WARNING: A file(x.dmy) attribute (~RO) is not changing.\n"), std::string::npos);
  EXPECT_NE(ok.output.find("ok\n"), std::string::npos);
}

}  // namespace
