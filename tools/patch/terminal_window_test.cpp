// TerminalWindow under its two threads: the worker's calls never wait for
// the window (message boxes aside), their texts are copied at the call, plain
// output keeps every line in order, and a terminal's progress line is redrawn
// at most about 20 times a second, always ending on the latest values.
#include "tools/patch/terminal_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/wait_until/wait_until.h"

namespace {

using namespace std::chrono_literals;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class TerminalWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::fopen((dir_ / "out").c_str(), "w");
    err_ = std::fopen((dir_ / "err").c_str(), "w");
    ASSERT_TRUE(out_ != nullptr && err_ != nullptr);
  }
  void TearDown() override {
    if (out_ != nullptr) std::fclose(out_);
    if (err_ != nullptr) std::fclose(err_);
  }
  std::string Out() const { return test_support::ReadFile(dir_ / "out"); }
  std::string Err() const { return test_support::ReadFile(dir_ / "err"); }

  test_support::TempDir dir_{"qv-terminal-window"};
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

// Every call of the worker returns before the window thread has run at all;
// the one buffer it reuses for its texts shows each text as it was.
TEST_F(TerminalWindowTest, WorkerNeverWaitsAndEveryPlainLineArrivesInOrder) {
  TerminalWindow window("/game", out_, err_, /*terminal=*/false, 80);
  constexpr int kArchives = 300;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    char text[1024];
    window.SetStatusText("Starting Update.");
    window.Send(win32::WM_UPDATE_BEGIN, kArchives, kArchives * 10);
    for (int i = 1; i <= kArchives; ++i) {
      std::snprintf(text, sizeof text, "'/f%d.zip' %dKb/%dkb", i, i, i);
      window.Send(win32::WM_UPDATE_FILE_PROGRESS, reinterpret_cast<WPARAM>(text), 100);
      std::snprintf(text, sizeof text, "'/f%d' Decompressing File", i);
      window.Send(win32::WM_UPDATE_STATUS, reinterpret_cast<WPARAM>(text), 0);
      std::memset(text, 'x', sizeof text - 1);  // the window must not read it now
      window.Send(win32::WM_UPDATE_PROGRESS, static_cast<WPARAM>(i), i * 10);
    }
    window.SetStatusText("Update Done.!");
    returned = true;
  });
  ASSERT_TRUE(test_support::WaitUntil([&] { return returned.load(); }, 20s));
  worker.join();
  window.Quit();
  window.Run();

  std::string expected = "Starting Update.\nDownload: 300 archives, 3000 bytes\n";
  for (int i = 1; i <= kArchives; ++i) {
    expected += "'/f" + std::to_string(i) + "' Decompressing File\n";
    expected += "Done: " + std::to_string(i) + "/300 archives, " + std::to_string(i * 10) + "/3000 bytes, " +
                std::to_string(TerminalView::TotalPercent(i * 10, 3000)) + "%\n";
  }
  expected += "Update Done.!\n";
  EXPECT_EQ(Out(), expected);
  EXPECT_EQ(Err(), "");
}

// A box waits for the window thread, and its line comes after the lines
// queued before it.
TEST_F(TerminalWindowTest, MessageBoxWaitsForTheWindowAndCallsAfterQuitAreDropped) {
  TerminalWindow window("/game", out_, err_, /*terminal=*/false, 80);
  int answer = 0;
  std::thread worker([&] {
    window.SetStatusText("Connecting Update Server......");
    answer = window.MessageBox("Can't Connect Update Server.", "Quorvanel Launcher",
                               win32::MB_OK | win32::MB_ICONWARNING);
    window.Post(win32::WM_CLOSE, 0, 0);
    window.Quit();
    window.SetStatusText("after the end");
    EXPECT_EQ(window.MessageBox("late", "Quorvanel Launcher", win32::MB_YESNO),
              win32::IDNO);  // answered, never shown
  });
  window.Run();
  worker.join();

  EXPECT_EQ(answer, win32::IDOK);
  EXPECT_TRUE(window.closed());
  EXPECT_EQ(window.box_texts(), std::vector<std::string>{"Can't Connect Update Server."});
  EXPECT_EQ(Out(), "Connecting Update Server......\n");
  EXPECT_EQ(Err(), "Quorvanel Launcher: Can't Connect Update Server.\n");
}

// A flood of progress values: a redraw at most every 50 ms or so, and the
// last values reach the screen without any later call.
TEST_F(TerminalWindowTest, TerminalRedrawsAtMostTwentyTimesASecondWithTheLatestValues) {
  TerminalWindow window("/game", out_, err_, /*terminal=*/true, 120);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> shown{false};
  std::thread worker([&] {
    window.Send(win32::WM_UPDATE_BEGIN, 1, 1000);
    char text[64];
    for (int i = 0; i <= 20000; ++i) {
      std::snprintf(text, sizeof text, "'/big.zip' %dKb/20000kb", i);
      window.Send(win32::WM_UPDATE_FILE_PROGRESS, reinterpret_cast<WPARAM>(text), i / 200);
      // A draw during the flood, not only its last one, however the threads
      // are scheduled on a loaded machine.
      if (i == 5000) test_support::WaitUntil([&] { return Count(Out(), "\r\033[Kfile ") > 0; }, 20s, 1ms);
      if (i % 5000 == 0) std::this_thread::sleep_for(10ms);  // a few batches, not one
    }
    shown = test_support::WaitUntil(
        [&] { return Out().find("'/big.zip' 20000Kb/20000kb") != std::string::npos; }, 20s, 5ms);
    window.Quit();
  });
  window.Run();
  worker.join();
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start).count();

  EXPECT_TRUE(shown.load()) << Out();
  const std::string out = Out();
  const std::size_t draws = Count(out, "\r\033[Kfile ");
  EXPECT_GE(draws, 2u);
  // One draw per 50 ms at most, the first and the download's last one aside.
  EXPECT_LE(draws, static_cast<std::size_t>(elapsed_ms / 50 + 2)) << elapsed_ms << " ms";
  EXPECT_NE(out.find("file [##########] 100%  total [..........]   0%  '/big.zip' 20000Kb/20000kb"),
            std::string::npos)
      << out;
}

}  // namespace
