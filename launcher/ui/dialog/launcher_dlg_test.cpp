// The main window's model without a display: what paint draws in each state,
// which buttons act in which update state, mouse sequences, the update
// messages and timers, and the worker's calls through the UI queue with
// parking. A recording host stands for the GTK window; the test thread is
// the window thread and drains the queue itself.
#include "launcher/ui/dialog/launcher_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_until/wait_until.h"

// Readable failures: one line per draw operation.
void PrintTo(const DrawOp& op, std::ostream* out) {
  // The names are indexed by the numeric value of DrawOp::Kind, so they must keep its order, and a
  // new kind needs a name here.
  static const char* const kKinds[] = {"frame", "background", "bitmap", "label"};
  *out << kKinds[static_cast<int>(op.kind)] << " " << op.picture << " @" << op.x << "," << op.y << " ["
       << op.rect.left << "," << op.rect.top << "," << op.rect.right << "," << op.rect.bottom << "] \""
       << op.text << "\" font " << static_cast<int>(op.font) << " " << std::hex << op.shadow << "/" << op.color
       << std::dec << "\n";
}

namespace {

using namespace std::chrono_literals;

// The paint tests compare these texts instead of the lists, so that a mismatch shows up as a line
// by line difference.
std::string Describe(const DrawList& ops) {
  std::ostringstream out;
  for (const DrawOp& op : ops) PrintTo(op, &out);
  return out.str();
}

// Calls are written to one list in the order they arrive, which lets a test compare whole
// sequences. The lists have no lock: the host has to be called on the window thread, which here is
// the test thread.
class RecordingHost : public DialogHost {
 public:
  void LoadSkin() override { Note("LoadSkin"); }
  // Invalidations are kept out of the call list, so a test of the call order need not spell out
  // each repaint. The two vectors grow together: entry i of one belongs to entry i of the other.
  void InvalidateRect(const RECT& rect, bool erase) override {
    invalidated.push_back(rect);
    erased.push_back(erase);
  }
  void UpdateWindow() override { Note("UpdateWindow"); }
  void DrawNow(const DrawList& ops) override {
    drawn_now = ops;
    Note("DrawNow");
  }
  void SetTimer(unsigned id, unsigned milliseconds) override {
    Note("SetTimer " + std::to_string(id) + " " + std::to_string(milliseconds));
  }
  void KillTimer(unsigned id) override { Note("KillTimer " + std::to_string(id)); }
  void BeginMoveDrag(int x, int y) override { Note("Drag " + std::to_string(x) + "," + std::to_string(y)); }
  void EndDialog(int result) override { Note("End " + std::to_string(result)); }
  void Wait(unsigned milliseconds) override { Note("Wait " + std::to_string(milliseconds)); }
  // The answer is fixed at IDYES. The dialog itself answers IDNO to a yes/no box once it has
  // ended, so a test can tell from the result which of the two replied.
  int MessageBox(const char* text, const char* caption, unsigned) override {
    Note(std::string("Box ") + caption + ": " + text);
    return win32::IDYES;
  }
  // On failure both buffers are left as they were, which is why the failed adapter case expects
  // empty card and driver labels.
  bool IdentifyAdapter(char (&card)[1024], char (&driver)[1024]) override {
    Note("Identify");
    if (!adapter_ok) return false;
    std::strcpy(card, "Currently your graphic card is Test GPU");
    std::strcpy(driver, ", and driver is  2024Y5M6D version. ");
    return true;
  }
  // The call is noted before the hook runs, so a hook that blocks or looks at the list already
  // finds the browser entry there.
  void CreateBrowser(bool gl_usable) override {
    Note(gl_usable ? "Browser" : "Browser without GL");
    if (on_browser) on_browser();
  }
  void Navigate(const char* url) override { Note(std::string("Navigate ") + url); }
  void ShowAdapterErrorPage() override { Note("ErrorPage"); }
  void StopBrowser() override { Note("StopBrowser"); }
  bool StartGameClient(const char* args) override {
    Note(std::string("Game ") + args);
    return game_starts;
  }
  void StartSettingsProgram() override { Note("Settings"); }

  bool Called(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  void Clear() {
    calls.clear();
    invalidated.clear();
    erased.clear();
  }

  bool adapter_ok = true;
  bool game_starts = true;
  std::function<void()> on_browser;  // while the browser is made
  std::vector<std::string> calls;
  std::vector<RECT> invalidated;
  std::vector<bool> erased;
  DrawList drawn_now;

 private:
  void Note(std::string call) { calls.push_back(std::move(call)); }
};

// Waits with a deadline; the test thread drains the queue meanwhile.
template <typename Done>
bool Eventually(platform::ui_queue::Queue& queue, Done done) {
  // The condition is tested before each drain. If it already holds, the queue is left untouched,
  // so a test that needs the remaining entries handled must drain once more itself.
  return test_support::WaitUntil(
      [&] {
        if (done()) return true;
        queue.Drain();
        return false;
      },
      20s, 1ms);
}

// A host, a queue and a dialog whose runs do nothing unless a test says so.
struct Window {
  // The adapter result and both runs are set before OnInitDialog can be called, because that call
  // asks for the adapter and starts the first worker.
  explicit Window(bool adapter_ok = true) {
    host.adapter_ok = adapter_ok;
    dlg.m_startupRun = [](UpdateRunWindow&, cQuorvanelUpdate&) {};
    // The run blocks until it is released, which keeps WorkerActive true long enough for a test to
    // see it. The deadline stops a forgotten release from hanging the worker for good.
    dlg.m_checkFilesRun = [this](UpdateRunWindow&, cQuorvanelUpdate&) {
      EXPECT_TRUE(test_support::WaitUntil([this] { return release_check.load(); }, 60s, 1ms));
      ++check_runs;
    };
  }
  ~Window() {
    // The release has to come first: a check-files run still waiting for it would keep the worker
    // active past the 20 seconds that Eventually allows.
    release_check = true;
    // No worker may still run code against this dialog.
    EXPECT_TRUE(Eventually(queue, [&] { return !dlg.WorkerActive(); }));
  }

  // Opens the window, lets the start-up run end, then puts STATE in.
  void Open(std::int32_t state) {
    dlg.OnInitDialog();
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // the window as it is.
    ASSERT_TRUE(Eventually(queue, [&] { return !dlg.WorkerActive(); }));
    dlg.m_update.m_nState = state;
    host.Clear();
  }
  // The press and the release share one point and no move comes before them, so a click sets no
  // hover flag and does not ask for a leave.
  void Click(int x, int y) {
    dlg.OnLButtonDown(x, y);
    dlg.OnLButtonUp(x, y);
  }
  // The centre is taken from the fixed layout and not from the dialog's own rectangles, so the
  // click lands on the same spot even when the dialog has taken the button away.
  void Click(int button) {
    const RECT& r = kButtonLayout[button].rect;
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  // The order of these members matters. The dialog is built from the host and the queue, so both
  // must come before it and outlive it. The counters below are destroyed before the dialog, so the
  // destructor has to wait for the worker while they still exist.
  RecordingHost host;
  platform::ui_queue::Queue queue{[] {}};
  CLauncherDlg dlg{host, queue, "/games/quorvanel", "-id player"};
  std::atomic<int> check_runs{0};
  std::atomic<bool> release_check{false};  // the check-files run waits for it
};

// The kind is left at DrawOp's default, which must be kBitmap for the comparisons with Paint and
// DrawButton to hold.
DrawOp Bitmap(int picture, int x, int y) {
  DrawOp op;
  op.picture = picture;
  op.x = x;
  op.y = y;
  return op;
}

// The position is ignored: this asks whether a picture appears at all, while PaintInEachState
// checks where.
bool Paints(const DrawList& ops, int picture) {
  return std::any_of(ops.begin(), ops.end(), [&](const DrawOp& op) {
    return op.kind == DrawOp::Kind::kBitmap && op.picture == picture;
  });
}

TEST(LauncherDlgTest, ButtonsArePaintedAndActAsTheUpdateStateAllows) {
  // One row per state and button. Being painted and acting are separate: an idle window shows all
  // four buttons, yet only EXIT acts.
  struct Row {
    std::int32_t state;
    int button;
    bool painted;
    bool acts;
  };
  const Row rows[] = {
      {STATE_IDLE, BTN_EXIT, true, true},         {STATE_IDLE, BTN_GAME_START, true, false},
      {STATE_IDLE, BTN_CHECK_FILES, true, false}, {STATE_IDLE, BTN_OPTION, true, false},
      {STATE_RUNNING, BTN_EXIT, true, true},      {STATE_RUNNING, BTN_GAME_START, false, false},
      {STATE_RUNNING, BTN_CHECK_FILES, false, false}, {STATE_RUNNING, BTN_OPTION, false, false},
      {STATE_READY, BTN_EXIT, true, true},        {STATE_READY, BTN_GAME_START, true, true},
      {STATE_READY, BTN_CHECK_FILES, true, true}, {STATE_READY, BTN_OPTION, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("state " + std::to_string(row.state) + ", button " + std::to_string(row.button));
    // Each row needs a new window, since a click may end the dialog, disable other buttons or
    // start a worker.
    Window w;
    w.Open(row.state);
    // Paint is checked before the click, because a click on CHECK FILES disables buttons and would
    // remove their pictures.
    EXPECT_EQ(Paints(w.dlg.Paint(), kButtonLayout[row.button].normal), row.painted);

    w.Click(row.button);
    bool acted = false;
    switch (row.button) {
      case BTN_EXIT:
        // The number is the dialog result: 2 is IDCANCEL here, and 1, expected for GAME START
        // below, is IDOK.
        acted = w.host.Called("StopBrowser") && w.host.Called("End 2");
        break;
      case BTN_GAME_START:
        acted = w.host.Called("Game -id player") && w.host.Called("End 1");
        break;
      case BTN_CHECK_FILES:
        // This must be read before the release. Once released, the run can finish at any moment
        // and WorkerActive would turn false although the click had acted.
        acted = w.dlg.WorkerActive();  // the start-up run had ended
        w.release_check = true;
        if (acted) {
          // The counter rises only at the end of the run, so this also waits until the run no
          // longer needs the release flag.
          EXPECT_TRUE(Eventually(w.queue, [&] { return w.check_runs.load() == 1; }));
        }
        // Acting or not, the click disabled all buttons but EXIT.
        EXPECT_TRUE(w.dlg.m_btn[BTN_GAME_START].bDisabled && w.dlg.m_btn[BTN_OPTION].bDisabled &&
                    !w.dlg.m_btn[BTN_EXIT].bDisabled);
        break;
      case BTN_OPTION:
        acted = w.host.Called("Settings");
        // The button is redrawn in all three states, also in those where the settings program is
        // not started.
        EXPECT_TRUE(w.host.Called("DrawNow"));
        break;
    }
    EXPECT_EQ(acted, row.acts);
    // EXIT ends the window in every state, GAME START only where it acts, and the other two
    // buttons leave it open.
    EXPECT_EQ(w.dlg.ended(), row.button == BTN_EXIT || (row.button == BTN_GAME_START && row.acts));
  }
}

TEST(LauncherDlgTest, MouseSequences) {
  enum Kind { kMove, kDown, kUp, kLeave };
  struct Event {
    Kind kind;
    int x = 0, y = 0;
  };
  // Each row is played on a new window in the ready state. The flags listed are those left after
  // the last event, not those in between.
  struct Row {
    const char* what;
    std::vector<Event> events;
    std::vector<std::string> calls;  // the host calls besides invalidations
    // Both arrays follow the button indexes: EXIT, GAME START, CHECK FILES, OPTION. The press at
    // 30,440 hits CHECK FILES and so sets the third entry.
    bool pressed[BTN_COUNT];
    bool hover[BTN_COUNT];
  };
  // A release acts on the button under the mouse, wherever the press was made. EXIT covers x 272
  // to 384 and y 429 to 455: its right edge 385 and bottom edge 456 are already outside, so
  // 384,455 is the last point that hovers. A press moves the window only where neither a button
  // nor the browser lies; 13,26 and 519,372 are still on the browser. In the last row the release
  // finds a disabled button and leaves every pressed flag alone, so that of CHECK FILES survives.
  const Row rows[] = {
      {"press on OPTION, release on EXIT: EXIT acts",
       {{kDown, 200, 440}, {kUp, 300, 440}},
       {"StopBrowser", "End 2"},
       {false, false, false, false},
       {false, false, false, false}},
      {"press on EXIT, release outside: only the flags clear",
       {{kDown, 300, 440}, {kUp, 300, 520}},
       {},
       {false, false, false, false},
       {false, false, false, false}},
      {"outside buttons and browser: the window moves",
       {{kDown, 5, 5}, {kDown, -3, 300}, {kDown, 300, 470}},
       {"Drag 5,5", "Drag -3,300", "Drag 300,470"},
       {false, false, false, false},
       {false, false, false, false}},
      {"on the browser or a button: no move",
       {{kDown, 13, 26}, {kDown, 519, 372}, {kDown, 30, 440}},
       {},
       {false, false, true, false},
       {false, false, false, false}},
      {"right and bottom edges lie outside",
       {{kMove, 384, 455}},
       {},
       {false, false, false, false},
       {true, false, false, false}},
      {"leaving EXIT through its right edge",
       {{kMove, 384, 455}, {kMove, 385, 455}},
       {},
       {false, false, false, false},
       {false, false, false, false}},
      {"leaving EXIT through its bottom edge",
       {{kMove, 384, 455}, {kMove, 384, 456}},
       {},
       {false, false, false, false},
       {false, false, false, false}},
      {"press GAME START, release on a disabled CHECK FILES: its flag stays",
       {{kDown, 450, 420}, {kUp, 100, 440}},
       {},
       {false, false, true, false},
       {false, false, false, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Window w;
    w.Open(STATE_READY);
    // The row is recognised by the word "disabled" in its title, so rewording a title can change
    // what its row sets up.
    if (std::string(row.what).find("disabled") != std::string::npos) {
      w.dlg.m_btn[BTN_CHECK_FILES].bDisabled = true;
    }
    for (const Event& event : row.events) {
      switch (event.kind) {
        case kMove: w.dlg.OnMouseMove(event.x, event.y); break;
        case kDown: w.dlg.OnLButtonDown(event.x, event.y); break;
        case kUp: w.dlg.OnLButtonUp(event.x, event.y); break;
        case kLeave: w.dlg.OnMouseLeave(); break;
      }
    }
    // The comparison is exact: an extra call, a missing one or another order fails the row.
    EXPECT_EQ(w.host.calls, row.calls);
    for (int i = 0; i < BTN_COUNT; ++i) {
      EXPECT_EQ(w.dlg.m_btn[i].bPressed, row.pressed[i]) << "button " << i;
      EXPECT_EQ(w.dlg.m_btn[i].bHover, row.hover[i]) << "button " << i;
    }
  }
}

TEST(LauncherDlgTest, AReleaseOnADisabledButtonRepaintsNothing) {
  Window w;
  w.Open(STATE_RUNNING);
  // A click on CHECK FILES disables the other buttons before the state is looked at, which makes
  // it a way to get a disabled GAME START without starting a worker.
  w.Click(BTN_CHECK_FILES);  // hidden in this state: disables the others, starts nothing
  EXPECT_EQ(w.check_runs.load(), 0);
  EXPECT_FALSE(w.dlg.WorkerActive());
  w.host.Clear();
  // A press does not look at the disabled flag: it sets the pressed flag, invalidates the button
  // and does not move the window. Only the release is ignored.
  w.dlg.OnLButtonDown(450, 420);  // GAME START, disabled
  w.dlg.OnLButtonUp(450, 420);
  EXPECT_TRUE(w.dlg.m_btn[BTN_GAME_START].bPressed);
  ASSERT_EQ(w.host.invalidated.size(), 1u);  // the press only
  EXPECT_TRUE(w.host.calls.empty());
}

TEST(LauncherDlgTest, TheLeaveThatWasAskedForEnablesAndUnhoversTheButtons) {
  Window w;
  // The leave handler acts only after a hover change has asked for it, and each request serves one
  // leave. The test calls it before a request, after one, and once more afterwards.
  w.Open(STATE_IDLE);
  w.dlg.OnMouseLeave();  // no hover change asked for it: nothing
  EXPECT_TRUE(w.host.invalidated.empty());

  w.Click(BTN_CHECK_FILES);  // idle: disables the other three
  // EXIT is the one button still enabled, and its hover flag going on is the change that asks for
  // the leave.
  w.dlg.OnMouseMove(300, 440);  // over EXIT
  ASSERT_TRUE(w.dlg.m_btn[BTN_EXIT].bHover);
  w.host.Clear();
  w.dlg.OnMouseLeave();
  // The leave resets every button, not just the hovered one, so the three that CHECK FILES
  // disabled can be used again.
  for (const SkinButton& button : w.dlg.m_btn) {
    EXPECT_FALSE(button.bHover);
    EXPECT_FALSE(button.bDisabled);
  }
  EXPECT_EQ(w.host.invalidated.size(), 4u);
  // Each of the four buttons is invalidated with erase set, so the background is drawn again where
  // a highlight was.
  EXPECT_EQ(w.host.erased, std::vector<bool>(4, true));
  w.host.Clear();
  w.dlg.OnMouseLeave();  // asked for once only
  EXPECT_TRUE(w.host.invalidated.empty());
}

TEST(LauncherDlgTest, GameStartShowsItsHighlightUntilTheMouseMoves) {
  Window w;
  w.Open(STATE_READY);
  // The highlight is simply the pressed flag, set without a mouse press, so Paint picks the
  // pressed picture as for a real one.
  w.dlg.SetGameStartPressed();  // the check-files run's highlight
  EXPECT_TRUE(Paints(w.dlg.Paint(), IDB_START_PRESSED));
  // A move that hits no button clears the flag. One that lands on EXIT leaves it set, which the
  // ready case in PaintInEachState relies on.
  w.dlg.OnMouseMove(300, 520);  // nowhere near a button
  EXPECT_FALSE(Paints(w.dlg.Paint(), IDB_START_PRESSED));
  EXPECT_TRUE(Paints(w.dlg.Paint(), IDB_START_NORMAL));
}

TEST(LauncherDlgTest, TotalBarPercentage) {
  // The constant is 64 bits wide, so that products such as 6 * kGiB keep their upper half.
  constexpr std::uint64_t kGiB = 1ull << 30;
  struct Row {
    std::int64_t done;
    std::uint64_t total;
    std::int32_t value;
  };
  // The expected values come from a percentage in single precision, raised by 0.1 and then cut to
  // a whole number. 2 of 3 gives 66.67, then 66.77, then 66; 999 of 1000 gives 99.9, which the 0.1
  // lifts to 100. A total of zero gives 0 instead of a division. The value itself has no upper
  // limit: 9 GiB of 3 GiB is 300.
  const Row rows[] = {
      {0, 0, 0},                          // no total yet: no segments
      {5, 0, 0},
      {0, 1000, 0},
      {1, 3, 33},
      {2, 3, 66},
      {3, 3, 100},
      {999, 1000, 100},                   // 99.9 is 99.90000153 in single precision
      {2, 1000, 0},                       // 0.2 + 0.1 = 0.3
      {99999999, 100000000, 100},         // 99.999999 is 100 in single precision
      {1 * static_cast<std::int64_t>(kGiB), 4 * kGiB, 25},        // 4 GiB: 0 in 32 bits
      {3 * static_cast<std::int64_t>(kGiB), 6 * kGiB, 50},
      {static_cast<std::int64_t>(5 * kGiB + 7), 5 * kGiB + 7, 100},
      {static_cast<std::int64_t>(9 * kGiB), 3 * kGiB, 300},        // more than the total
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TotalBarValue(row.done, row.total), row.value) << row.done << " of " << row.total;
  }

  // Through the messages, with a 6 GiB download.
  Window w;
  w.Open(STATE_RUNNING);
  w.dlg.WindowProc(win32::WM_UPDATE_PROGRESS, 1, 1000);  // before any begin: no total
  EXPECT_EQ(w.dlg.m_barTotal.nValue, 0);
  // The byte total travels in the LPARAM and has to arrive whole. Cut to 32 bits, 6 GiB would
  // become 2 GiB.
  w.dlg.WindowProc(win32::WM_UPDATE_BEGIN, 2000, static_cast<LPARAM>(6 * kGiB));
  EXPECT_EQ(w.dlg.m_dwTotalBytes, 6 * kGiB);
  EXPECT_EQ(w.dlg.m_barTotal.nMax, 100);
  // 3 of 6 GiB is 50 percent, which is half of the bar's 60 segments.
  w.dlg.WindowProc(win32::WM_UPDATE_PROGRESS, 1000, static_cast<LPARAM>(3 * kGiB));
  EXPECT_EQ(w.dlg.m_barTotal.nValue, 50);
  EXPECT_EQ(w.dlg.m_barTotal.Segments(), 30);
  // Three full bars would be 180 segments; AddBar stops at 60.
  w.dlg.m_barTotal.nValue = 300;  // never more than a full bar is painted
  const DrawList ops = w.dlg.Paint();
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](const DrawOp& op) { return op.picture == IDB_TOTAL_SEGMENT; }),
            60);
}

TEST(LauncherDlgTest, TextsFromTheWorkerAreCopiedAtTheCallAndCutTo1023) {
  Window w;
  w.Open(STATE_RUNNING);
  // Both texts are longer than the 1023 characters a label keeps, so each one has to be cut.
  std::string status(1500, 's');
  std::string speed(2000, 'k');
  // A second thread is needed because calls on the window thread take effect at once, while those
  // of a worker go through the queue.
  std::thread worker([&] {
    // Nothing drains while these run: none of them waits for the window.
    w.dlg.Send(win32::WM_UPDATE_STATUS, reinterpret_cast<WPARAM>(status.c_str()), 0);
    w.dlg.Send(win32::WM_UPDATE_SPEED, reinterpret_cast<WPARAM>(speed.c_str()), 0);
    // This message carries a text as well as the file percentage. It is queued after the status
    // text and writes to the same label, so its text is the one found there in the end.
    w.dlg.Send(win32::WM_UPDATE_FILE_PROGRESS, reinterpret_cast<WPARAM>("'a.dat' 5Kb/10kb"), 50);
    w.dlg.SetVersionText(std::string(1100, 'v').c_str());
    status.assign(1500, 'X');  // the sender's buffer changes after the call
  });
  // The queue is drained only after the join. If one of the calls waited for the window, the test
  // would hang here.
  worker.join();
  // Each of the four calls leaves one entry, and the still empty speed label shows that the
  // worker's thread has not written to the dialog itself.
  EXPECT_EQ(w.queue.queued(), 4u);
  EXPECT_EQ(w.dlg.m_txtSpeed.szText[0], '\0');
  w.queue.Drain();
  EXPECT_EQ(std::string(w.dlg.m_txtSpeed.szText), std::string(1023, 'k'));
  EXPECT_EQ(std::string(w.dlg.m_txtVersion.szText), std::string(1023, 'v'));
  EXPECT_EQ(std::string(w.dlg.m_txtStatus.szText), "'a.dat' 5Kb/10kb");
  EXPECT_EQ(w.dlg.m_barFile.nValue, 50);

  // 1024 is the shortest length that needs a cut: 1023 characters and the ending zero fill 1024
  // bytes.
  w.dlg.SetStatusText(std::string(1024, 'z').c_str());  // the window thread: at once
  EXPECT_EQ(std::strlen(w.dlg.m_txtStatus.szText), 1023u);
}

// The frame, the background, then everything else of one paint.
DrawList Base() {
  DrawList ops(2);
  ops[0].kind = DrawOp::Kind::kFrame;
  ops[0].rect = kClientRect;
  ops[1].kind = DrawOp::Kind::kBackground;
  ops[1].picture = IDR_BACKGROUND_JPG;
  ops[1].rect = kClientRect;
  return ops;
}

// The order of the five labels must match the one in Paint, since the lists are compared entry by
// entry. Empty texts are added too, because Paint adds a label whether or not it has text.
void AddLabels(DrawList& ops, const std::string& version, const std::string& speed, const std::string& status,
               const std::string& card, const std::string& driver) {
  auto label = [&](const RECT& rect, const std::string& text, DrawOp::Font font, COLORREF shadow) {
    DrawOp op;
    op.kind = DrawOp::Kind::kLabel;
    op.rect = rect;
    op.text = text;
    op.font = font;
    op.shadow = shadow;
    // The colours are written out here instead of using the dialog's constants, so a change to a
    // constant fails the test.
    op.color = RGB(255, 255, 255);
    ops.push_back(op);
  };
  label(kVersionRect, version, DrawOp::Font::kLabel, RGB(0, 42, 76));
  label(kSpeedRect, speed, DrawOp::Font::kLabel, RGB(0, 42, 76));
  label(kStatusRect, status, DrawOp::Font::kLabel, RGB(0, 42, 76));
  label(kCardRect, card, DrawOp::Font::kAdapter, RGB(67, 80, 149));
  label(kDriverRect, driver, DrawOp::Font::kAdapter, RGB(67, 80, 149));
}

// Each block builds the full expected list by hand, with picture numbers and positions as plain
// values. A renumbered picture or a moved button then fails here, which it would not if both sides
// used the same constants.
TEST(LauncherDlgTest, PaintInEachState) {
  const std::string card = "Currently your graphic card is Test GPU";
  const std::string driver = ", and driver is  2024Y5M6D version. ";
  {
    SCOPED_TRACE("idle, just opened");
    Window w;
    w.Open(STATE_IDLE);
    DrawList expected = Base();
    // The buttons come in index order, EXIT, GAME START, CHECK FILES, OPTION, and not from left to
    // right.
    expected.push_back(Bitmap(227, 272, 429));
    expected.push_back(Bitmap(236, 397, 395));
    expected.push_back(Bitmap(230, 22, 429));
    expected.push_back(Bitmap(233, 147, 429));
    AddLabels(expected, "", "", "", card, driver);
    EXPECT_EQ(Describe(w.dlg.Paint()), Describe(expected));
  }
  {
    SCOPED_TRACE("running: bars filling, only EXIT, hovered");
    Window w;
    w.Open(STATE_RUNNING);
    w.dlg.SetVersionText("Ver 1.0.0");
    // 100 of 400 bytes is 25 percent, so 15 of the total bar's 60 segments. The file bar shows 45
    // segments at 50 percent, so a full one has 90.
    w.dlg.WindowProc(win32::WM_UPDATE_BEGIN, 4, 400);
    w.dlg.WindowProc(win32::WM_UPDATE_PROGRESS, 1, 100);  // 25 %: 15 segments
    w.dlg.WindowProc(win32::WM_UPDATE_FILE_PROGRESS, reinterpret_cast<WPARAM>("'b.dat' 1Kb/2kb"), 50);  // 45
    w.dlg.WindowProc(win32::WM_UPDATE_SPEED, reinterpret_cast<WPARAM>("812 kb/s"), 0);
    w.dlg.OnMouseMove(300, 440);
    DrawList expected = Base();
    // The file bar comes before the total bar. Its segments lie 4 pixels apart, the last of the 45
    // at 22 + 4 * 44 = 198; those of the total bar lie 6 apart, the last of the 15 at 22 + 6 * 14
    // = 106.
    for (int i = 0; i < 45; ++i) expected.push_back(Bitmap(225, 22 + 4 * i, 396));
    for (int i = 0; i < 15; ++i) expected.push_back(Bitmap(224, 22 + 6 * i, 409));
    expected.push_back(Bitmap(228, 272, 429));
    AddLabels(expected, "Ver 1.0.0", "812 kb/s", "'b.dat' 1Kb/2kb", card, driver);
    EXPECT_EQ(Describe(w.dlg.Paint()), Describe(expected));
  }
  {
    SCOPED_TRACE("ready after a check-files run: full total bar, GAME START highlighted, EXIT hovered");
    Window w;
    w.Open(STATE_READY);
    w.dlg.WindowProc(win32::WM_UPDATE_BEGIN, 1, 10);
    w.dlg.WindowProc(win32::WM_UPDATE_PROGRESS, 1, 10);
    // An empty file bar adds no operations at all, so the expected list goes straight from the
    // background to the total bar.
    w.dlg.SetFileBar(0);
    w.dlg.SetStatusText("Update Done.!");
    w.dlg.SetGameStartPressed();
    w.dlg.OnMouseMove(300, 440);  // onto EXIT: the buttons after it keep their flags
    DrawList expected = Base();
    for (int i = 0; i < 60; ++i) expected.push_back(Bitmap(224, 22 + 6 * i, 409));
    expected.push_back(Bitmap(228, 272, 429));
    expected.push_back(Bitmap(235, 397, 395));
    expected.push_back(Bitmap(230, 22, 429));
    expected.push_back(Bitmap(233, 147, 429));
    AddLabels(expected, "", "", "Update Done.!", card, driver);
    EXPECT_EQ(Describe(w.dlg.Paint()), Describe(expected));
  }
  {
    SCOPED_TRACE("adapter check failed");
    Window w(false);
    // The failed check is reported through the return value; the window stays open with its
    // browser on the error page.
    EXPECT_FALSE(w.dlg.OnInitDialog());
    EXPECT_EQ(w.host.calls,
              (std::vector<std::string>{"LoadSkin", "Identify", "Browser without GL", "ErrorPage"}));
    EXPECT_FALSE(w.dlg.WorkerActive());  // no run, no notice timer
    DrawList expected = Base();
    // Only EXIT and OPTION are left. The other two have had their rectangles emptied, and Paint
    // skips a button with an empty rectangle.
    expected.push_back(Bitmap(227, 272, 429));
    expected.push_back(Bitmap(233, 147, 429));
    AddLabels(expected, "", "", "", "", "");
    EXPECT_EQ(Describe(w.dlg.Paint()), Describe(expected));
    // GAME START and CHECK FILES are out of reach; OPTION does nothing.
    w.host.Clear();
    // These points lie where GAME START and CHECK FILES would be. With both buttons gone they
    // count as bare window, so each press starts a move.
    w.Click(450, 420);
    w.Click(50, 440);
    w.dlg.OnMouseMove(450, 420);
    EXPECT_FALSE(w.dlg.m_btn[BTN_GAME_START].bHover);
    // OPTION can still be clicked and is redrawn, but the state is idle, so no settings program
    // follows.
    w.Click(BTN_OPTION);
    EXPECT_EQ(w.host.calls, (std::vector<std::string>{"Drag 450,420", "Drag 50,440", "DrawNow"}));
    EXPECT_EQ(w.dlg.m_update.m_nState.load(), STATE_IDLE);
  }
}

TEST(LauncherDlgTest, DrawButtonPaintsTheNormalPictureUnderItsStateUnlessDisabled) {
  Window w;
  w.Open(STATE_READY);
  SkinButton& option = w.dlg.m_btn[BTN_OPTION];
  option.bHover = true;
  // The hover picture is laid over the normal one at the same corner, so their order matters.
  EXPECT_EQ(w.dlg.DrawButton(BTN_OPTION), (DrawList{Bitmap(233, 147, 429), Bitmap(234, 147, 429)}));
  // The hover flag is still set here. The single picture expected shows both that pressed wins
  // over hover and that disabled removes the normal picture.
  option.bDisabled = true;
  option.bPressed = true;
  EXPECT_EQ(w.dlg.DrawButton(BTN_OPTION), (DrawList{Bitmap(232, 147, 429)}));
  // A running update hides every button but EXIT, so the flags set above no longer matter. EXIT
  // has no flags set and gives its normal picture alone.
  w.dlg.m_update.m_nState = STATE_RUNNING;
  EXPECT_TRUE(w.dlg.DrawButton(BTN_OPTION).empty());
  EXPECT_EQ(w.dlg.DrawButton(BTN_EXIT), (DrawList{Bitmap(227, 272, 429)}));
}

TEST(LauncherDlgTest, OpeningStartsTheRunAndTheNoticeTimer) {
  Window w;
  std::atomic<bool> ran{false};
  // The default run is replaced before the window opens, since OnInitDialog starts the worker with
  // whatever is set at that time.
  w.dlg.m_startupRun = [&](UpdateRunWindow& window, cQuorvanelUpdate& update) {
    // The run gets the dialog itself, seen as an UpdateRunWindow, and the dialog's own update
    // object, not copies: what it writes there is what the window reads.
    EXPECT_EQ(&window, &w.dlg);
    EXPECT_EQ(&update, &w.dlg.m_update);
    EXPECT_STREQ(window.GameDir(), "/games/quorvanel");
    ran = true;
  };
  // The run is under way before the browser is made: its requests never
  // wait for WebKit.
  bool ran_before_browser = false;
  w.host.on_browser = [&] {
    // This blocks the window thread inside CreateBrowser without draining the queue. It can
    // succeed only if the worker was started earlier and gets this far without the window's help.
    ran_before_browser = test_support::WaitUntil([&] { return ran.load(); }, 20s, 1ms);
  };
  EXPECT_TRUE(w.dlg.OnInitDialog());
  // The notice timer comes last: a failed adapter check returns without it, and that case expects
  // no SetTimer call.
  EXPECT_EQ(w.host.calls, (std::vector<std::string>{"LoadSkin", "Identify", "Browser", "SetTimer 40001 100"}));
  EXPECT_TRUE(ran_before_browser);
  EXPECT_STREQ(w.dlg.m_txtCard.szText, "Currently your graphic card is Test GPU");
}

TEST(LauncherDlgTest, AWindowClosedBeforeItsAdapterCheckStartsNothing) {
  // The window shows after InitSkin; EXIT may come before the rest.
  Window w;
  // Opening happens in two steps, and this test closes the window between them. The second step
  // must notice that and return false before it asks for the adapter, or a worker would start for
  // a window that has ended.
  w.dlg.InitSkin();
  w.Click(BTN_EXIT);
  EXPECT_FALSE(w.dlg.InitAdapterAndRun());
  EXPECT_FALSE(w.host.Called("Identify"));
  EXPECT_FALSE(w.dlg.WorkerActive());
}

TEST(LauncherDlgTest, TimersByTheirIds) {
  Window w;
  w.Open(STATE_RUNNING);
  w.dlg.OnTimer(win32::TIMER_NOTICE);  // no address yet: the timer keeps running
  EXPECT_TRUE(w.host.calls.empty());
  // The address is set from a worker, so it takes effect only with the drain below. Its 324
  // characters exceed the 259 that are kept.
  std::thread worker([&] { w.dlg.SetNoticeUrl((std::string("http://127.0.0.1/notice/") + std::string(300, 'n')).c_str()); });
  worker.join();
  w.queue.Drain();
  w.dlg.OnTimer(win32::TIMER_NOTICE);
  // The fixed part is 24 characters long, which leaves 235 of the repeated letter within the 259.
  const std::string url = "http://127.0.0.1/notice/" + std::string(259 - 24, 'n');  // cut to 259
  // The timer is stopped once the address is there, so the page is opened once and not at every
  // tick.
  EXPECT_EQ(w.host.calls, (std::vector<std::string>{"KillTimer 40001", "Navigate " + url, "UpdateWindow"}));
  w.host.Clear();
  // Each of these two timers stops itself at its first tick; only the refresh timer also updates
  // the window.
  w.dlg.OnTimer(win32::TIMER_REFRESH);
  w.dlg.OnTimer(win32::TIMER_DONE);
  EXPECT_EQ(w.host.calls, (std::vector<std::string>{"KillTimer 40002", "UpdateWindow", "KillTimer 40003"}));
}

TEST(LauncherDlgTest, MessagesThatEndOrRepaintTheWindow) {
  {
    SCOPED_TRACE("WM_APP");
    Window w;
    w.Open(STATE_READY);
    // The message invalidates the four buttons and then updates the window, so the repaint does
    // not wait for the event loop.
    w.dlg.WindowProc(win32::WM_APP, 0, 0);
    EXPECT_EQ(w.host.invalidated.size(), 4u);
    EXPECT_EQ(w.host.calls, std::vector<std::string>{"UpdateWindow"});
  }
  {
    SCOPED_TRACE("WM_LAUNCHER_UPDATED: shown at once, two seconds, then cancel");
    Window w;
    w.Open(STATE_RUNNING);
    w.dlg.WindowProc(win32::WM_LAUNCHER_UPDATED, 0, 0);
    EXPECT_STREQ(w.dlg.m_txtStatus.szText, "Quorvanel Launcher is updated. Please try again.");
    ASSERT_EQ(w.host.invalidated.size(), 1u);
    EXPECT_EQ(w.host.invalidated[0], kStatusRect);
    // The order matters: the update comes before the wait, because the wait holds up the window
    // thread and the new status text would otherwise not be seen in those two seconds.
    EXPECT_EQ(w.host.calls, (std::vector<std::string>{"UpdateWindow", "Wait 2000", "End 2"}));
    EXPECT_EQ(w.dlg.result(), win32::IDCANCEL);
  }
  {
    SCOPED_TRACE("WM_CLOSE");
    Window w;
    w.Open(STATE_RUNNING);
    w.dlg.WindowProc(win32::WM_CLOSE, 0, 0);
    EXPECT_EQ(w.host.calls, (std::vector<std::string>{"StopBrowser", "End 2"}));
  }
  {
    SCOPED_TRACE("OnOK starts the game in the ready state only, and ends either way");
    Window w;
    w.Open(STATE_RUNNING);
    // While an update runs this does nothing at all: no game is started and the window stays open.
    w.dlg.OnOK();
    EXPECT_TRUE(w.host.calls.empty());
    w.dlg.m_update.m_nState = STATE_READY;
    // A game that fails to start still closes the window, and the result is IDOK as for a
    // successful start.
    w.host.game_starts = false;
    w.dlg.OnOK();
    EXPECT_EQ(w.host.calls, (std::vector<std::string>{"Game -id player", "End 1"}));
    EXPECT_EQ(w.dlg.result(), win32::IDOK);
  }
}

// A run that reports until the window stops it.
TEST(LauncherDlgTest, ExitParksARunningWorkerForGood) {
  Window w;
  std::atomic<int> reports{0};
  std::atomic<bool> returned{false};
  w.dlg.m_startupRun = [&](UpdateRunWindow& window, cQuorvanelUpdate& update) {
    update.m_nState = STATE_RUNNING;
    // The loop is far too long to finish during the test, so the worker can stop only by being
    // parked. The values of the file bar go round from 0 to 100.
    for (int i = 0; i < 1000000000; ++i) {
      window.SetFileBar(i % 101);
      window.Send(win32::WM_UPDATE_SPEED, reinterpret_cast<WPARAM>("100 kb/s"), 0);
      ++reports;
    }
    returned = true;
  };
  ASSERT_TRUE(w.dlg.OnInitDialog());
  // More than 1000 reports show that the worker is well under way and that the queue is full of
  // its calls when EXIT comes.
  ASSERT_TRUE(Eventually(w.queue, [&] { return reports.load() > 1000; }));
  w.Click(BTN_EXIT);
  EXPECT_TRUE(w.dlg.ended());
  // The worker blocks at its next call, and what it queued before is dropped.
  EXPECT_TRUE(Eventually(w.queue, [&] { return !w.dlg.WorkerActive(); }));
  // Both values are taken once the worker is parked. The drain that follows would move the bar if
  // a call queued earlier still took effect, and a higher count would mean that the worker had
  // gone on.
  const int bar = w.dlg.m_barFile.nValue;
  const int count = reports.load();
  w.queue.Drain();
  EXPECT_EQ(w.dlg.m_barFile.nValue, bar);
  EXPECT_EQ(reports.load(), count);
  // A parked worker counts as inactive although its function has not returned: it stays blocked
  // inside a call to the window.
  EXPECT_FALSE(returned.load());
}

TEST(LauncherDlgTest, MessageBoxesWaitForTheWindowAndNeverAfterIt) {
  {
    SCOPED_TRACE("answered on the window thread");
    Window w;
    // Zero stands for no answer yet, as none of the box results used here is zero.
    std::atomic<int> answer{0};
    w.dlg.m_startupRun = [&](UpdateRunWindow& window, cQuorvanelUpdate&) {
      answer = window.MessageBox("Can't Connect Update Server.", "Quorvanel Launcher",
                                 win32::MB_OK | win32::MB_ICONWARNING);
    };
    ASSERT_TRUE(w.dlg.OnInitDialog());
    // The worker blocks in MessageBox until this thread drains the queue and runs the box, so
    // waiting without draining would never end.
    EXPECT_TRUE(Eventually(w.queue, [&] { return answer.load() != 0; }));
    EXPECT_EQ(answer.load(), win32::IDYES);  // what the recording host answers
    EXPECT_TRUE(w.host.Called("Box Quorvanel Launcher: Can't Connect Update Server."));
  }
  {
    SCOPED_TRACE("the window closed while the box waited: the parked worker blocks for good");
    Window w;
    std::atomic<bool> returned{false};
    w.dlg.m_startupRun = [&](UpdateRunWindow& window, cQuorvanelUpdate&) {
      window.MessageBox("text", "caption", win32::MB_OK);
      returned = true;
    };
    ASSERT_TRUE(w.dlg.OnInitDialog());
    // This waits without draining, unlike Eventually, so the box stays queued and the window can
    // be closed before it is shown.
    EXPECT_TRUE(test_support::WaitUntil([&] { return w.queue.queued() > 0; }, 20s, 1ms));
    w.dlg.WindowProc(win32::WM_CLOSE, 0, 0);
    EXPECT_TRUE(Eventually(w.queue, [&] { return !w.dlg.WorkerActive(); }));
    // The box gives the worker no answer in this case. A made-up one would let the run go on after
    // its window has closed.
    EXPECT_FALSE(returned.load());
    EXPECT_FALSE(w.host.Called("Box caption: text"));
  }
  {
    SCOPED_TRACE("after OnOK the worker is not parked: its box answers at once, unshown");
    Window w;
    std::atomic<bool> go{false};
    std::atomic<int> answer{0};
    w.dlg.m_startupRun = [&](UpdateRunWindow& window, cQuorvanelUpdate& update) {
      // The ready state is needed for GAME START to act; the run then waits, so that its box comes
      // after the window has ended.
      update.m_nState = STATE_READY;
      EXPECT_TRUE(test_support::WaitUntil([&] { return go.load(); }, 20s, 1ms));
      answer = window.MessageBox("late", "caption", win32::MB_YESNO);
    };
    ASSERT_TRUE(w.dlg.OnInitDialog());
    ASSERT_TRUE(Eventually(w.queue, [&] { return w.dlg.m_update.m_nState.load() == STATE_READY; }));
    w.Click(BTN_GAME_START);
    ASSERT_TRUE(w.dlg.ended());
    go = true;
    EXPECT_TRUE(Eventually(w.queue, [&] { return answer.load() != 0; }));
    // IDNO can come only from the dialog, since the recording host would have answered IDYES.
    EXPECT_EQ(answer.load(), win32::IDNO);
    EXPECT_FALSE(w.host.Called("Box caption: late"));
  }
}

TEST(LauncherDlgTest, CheckFilesStartsItsRunOnceThePreviousWorkerIsQuiet) {
  Window w;
  std::atomic<bool> release{false};
  std::atomic<bool> first_returned{false};
  std::atomic<bool> second_started{false};
  // The first run reports ready long before it returns. CHECK FILES can therefore be clicked while
  // its worker still uses the update object, which both runs share.
  w.dlg.m_startupRun = [&](UpdateRunWindow& window, cQuorvanelUpdate& update) {
    update.m_nState = STATE_READY;
    // Still busy with the update object after reaching the ready state.
    EXPECT_TRUE(test_support::WaitUntil([&] { return release.load(); }, 20s, 1ms));
    // This is the first call to the window after the click, and the worker is parked in it: the
    // text is not shown and the next line is not reached.
    window.SetStatusText("late");
    first_returned = true;
  };
  w.dlg.m_checkFilesRun = [&](UpdateRunWindow& window, cQuorvanelUpdate& update) {
    second_started = true;
    update.m_nState = STATE_RUNNING;
    window.SetStatusText("checking");
  };
  ASSERT_TRUE(w.dlg.OnInitDialog());
  ASSERT_TRUE(Eventually(w.queue, [&] { return w.dlg.m_update.m_nState.load() == STATE_READY; }));
  w.Click(BTN_CHECK_FILES);
  // The new run gets about 20 milliseconds and 20 drains in which to start too early. Without the
  // drains, a start that goes through the queue could not show up here.
  for (int i = 0; i < 20; ++i) {
    w.queue.Drain();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(second_started.load());  // the first one still works
  // The release lets the first worker reach its next call. Once it is parked there, nothing else
  // uses the update object and the second run can begin.
  release = true;
  EXPECT_TRUE(Eventually(w.queue, [&] { return std::string(w.dlg.m_txtStatus.szText) == "checking"; }));
  EXPECT_FALSE(first_returned.load());  // parked at its next call
}

// CHECK FILES parks the worker before it: what that worker queued and the
// window has not yet drained changes nothing.
TEST(LauncherDlgTest, CheckFilesDropsWhatTheParkedWorkerQueued) {
  Window w;
  std::atomic<bool> queued{false};
  w.dlg.m_startupRun = [&](UpdateRunWindow& window, cQuorvanelUpdate& update) {
    update.m_nState = STATE_READY;
    window.SetStatusText("stale");
    window.SetFileBar(77);
    window.Send(win32::WM_UPDATE_SPEED, reinterpret_cast<WPARAM>("9 kb/s"), 0);
    queued = true;
  };
  w.dlg.m_checkFilesRun = [&](UpdateRunWindow& window, cQuorvanelUpdate&) {
    window.SetStatusText("checking");
  };
  ASSERT_TRUE(w.dlg.OnInitDialog());
  // Nothing drains meanwhile: the texts stay queued.
  ASSERT_TRUE(test_support::WaitUntil([&] { return queued.load(); }, 20s, 1ms));
  // The three stale calls must still be queued at the click, or the test would prove nothing. More
  // entries are allowed, as other requests may be waiting too.
  ASSERT_GE(w.queue.queued(), 3u);
  w.Click(BTN_CHECK_FILES);
  EXPECT_TRUE(Eventually(w.queue, [&] { return std::string(w.dlg.m_txtStatus.szText) == "checking"; }));
  // Eventually stops as soon as the new text is there. One more drain handles what is left, so a
  // stale call that came later would still be caught by the checks below.
  w.queue.Drain();
  EXPECT_EQ(std::string(w.dlg.m_txtStatus.szText), "checking");
  // The bar and the speed label are checked as well as the status, because the new run writes only
  // the status and could not cover up a stale value in the other two.
  EXPECT_NE(w.dlg.m_barFile.nValue, 77);
  EXPECT_EQ(w.dlg.m_txtSpeed.szText[0], '\0');
}

}  // namespace
