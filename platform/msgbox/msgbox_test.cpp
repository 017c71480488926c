// Message boxes shown by msgbox_probe on a private X server and answered with
// xdotool as a user would.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/temp_dir/temp_dir.h"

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
