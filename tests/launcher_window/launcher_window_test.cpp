// The launcher program for real, each test on an X server of its own: a copy
// of the built program in a player's game folder (the first stage starts its
// ".dmy" copy, which shows the window), a patch tree made by quorvanel-mkpatch
// on the test HTTP server, a registry store of the test's own. The window is
// driven with xdotool and checked by screenshots against the launcher's own
// artwork, by the update log and by stand-ins of the programs it starts.
//
// Set QUORVANEL_WINDOW_SHOTS to a folder to keep a picture of the window in
// every state a test waits for (docs/launcher-window.png is the first one of
// the update test).
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/res/resources.h"
#include "tests/support/fake_browser/fake_browser.h"
#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/support/wait_until/wait_until.h"
#include "tests/launcher_window/test_window.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ReadFile;
using test_support::WriteFile;

constexpr const char* kTitle = "Quorvanel Launcher";
constexpr int kFrame = 3;
constexpr int kWidth = 538, kHeight = 564;

struct Rect {
  int left, top, right, bottom;
};
// Client rectangles of the four buttons and of the notice browser.
constexpr Rect kExit{272, 429, 385, 456};
constexpr Rect kStart{397, 395, 514, 456};
constexpr Rect kCheck{22, 429, 135, 456};
constexpr Rect kOption{147, 429, 260, 456};
constexpr Rect kBrowser{13, 26, 520, 373};
constexpr Rect kTotalBar{22, 409, 382, 420};
constexpr Rect kFileBar{22, 396, 382, 403};

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// An RGB image: a screenshot, or the client area as the artwork draws it.
class Image {
 public:
  Image(int width, int height) : width_(width), height_(height), pixels_(width * height) {}
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const { return pixels_[y * width_ + x]; }
  Rgb& at(int x, int y) { return pixels_[y * width_ + x]; }

 private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

std::optional<Image> ReadPpm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, depth = 0;
  in >> magic >> width >> height >> depth;
  in.get();
  if (magic != "P6" || depth != 255 || width <= 0 || height <= 0) return std::nullopt;
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char rgb[3];
      if (!in.read(reinterpret_cast<char*>(rgb), 3)) return std::nullopt;
      image.at(x, y) = {rgb[0], rgb[1], rgb[2]};
    }
  }
  return image;
}

// The client area as the artwork paints it: the background with the given
// pictures on top (number, client x, y), in the user's LANGUAGE.
Image Expected(const std::vector<std::tuple<int, int, int>>& pictures, int language) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 532, 558);
  cairo_t* cr = cairo_create(surface);
  auto paint = [&](std::string_view type, int number, int x, int y) {
    const auto bytes = launcher::res::Find(type, number, language);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
      gdk_cairo_set_source_pixbuf(cr, pixbuf, x, y);
      cairo_paint(cr);
    }
    g_object_unref(loader);
  };
  paint("JPG", 240, 0, 0);
  for (const auto& [number, x, y] : pictures) paint("BITMAP", number, x, y);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Image image(532, 558);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < 558; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < 532; ++x) {
      image.at(x, y) = {static_cast<int>(row[x] >> 16 & 0xFF), static_cast<int>(row[x] >> 8 & 0xFF),
                        static_cast<int>(row[x] & 0xFF)};
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

// Share of the pixels of client rectangle R that differ between the screen
// (window at 0, 0) and the expected client image.
double Mismatch(const Image& screen, const Image& expected, const Rect& r) {
  int differ = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      if (!Near(screen.at(x + kFrame, y + kFrame), expected.at(x, y), 3)) ++differ;
    }
  }
  return static_cast<double>(differ) / ((r.right - r.left) * (r.bottom - r.top));
}

// How the screen shows a button: as the background (not painted) or as one
// of its pictures.
bool Shows(const Image& screen, const Rect& button, int picture, int language) {
  return Mismatch(screen, Expected({{picture, button.left, button.top}}, language), button) < 0.01;
}
bool ShowsBackground(const Image& screen, const Rect& r) { return Mismatch(screen, Expected({}, 0), r) < 0.01; }

// Segment slots of a bar painted on the screen.
int Segments(const Image& screen, const Rect& bar, int step) {
  const Image background = Expected({}, 0);
  int painted = 0;
  for (int x = bar.left; x + step <= bar.right + 1; x += step) {
    if (Mismatch(screen, background, {x, bar.top, x + 2, bar.bottom}) > 0.5) ++painted;
  }
  return painted;
}

int CountColour(const Image& screen, const Rect& r, const Rgb& colour, int tolerance) {
  int count = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) count += Near(screen.at(x + kFrame, y + kFrame), colour, tolerance);
  }
  return count;
}

// Processes whose program file lies in FOLDER.
std::vector<pid_t> RunningFrom(const fs::path& folder) {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
    if (error || exe.parent_path() != folder) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    stat >> pid >> comm >> state;
    if (state != "Z") pids.push_back(std::stoi(name));
  }
  return pids;
}

// The live WebKit helper processes (web and network) that PARENT started.
std::vector<pid_t> WebKitChildrenOf(pid_t parent) {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (!line.substr(open + 1, close - open - 1).starts_with("WebKit")) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && state != 'Z') pids.push_back(std::stoi(name));
  }
  return pids;
}

// Whether process PID has ended (gone, or a zombie waiting to be reaped).
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

class LauncherWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    fs::create_directories(game_);
    for (int i = 0; i < 12; ++i) {
      site_.AddClientFile("data/pack" + std::to_string(i % 3) + "/part" + std::to_string(i) + ".dat",
                          std::string(20000 + 7000 * i, static_cast<char>('a' + i)));
    }
    site_.AddClientFile("readme.txt", "Welcome to Quorvanel\n");
  }

  void TearDown() override {
    for (pid_t pid : RunningFrom(game_)) kill(pid, SIGKILL);
  }

  // The notice page: one known colour under a heading.
  static constexpr Rgb kNoticeColour{0x1d, 0x3b, 0x5a};
  void ServeNotice() {
    site_.server().set_reply("/notice.html",
                             {.body = "<html><body style='margin:0;background:#1d3b5a;color:#e8d9a8;"
                                      "font:bold 20px sans-serif'><p style='margin:12px'>Quorvanel: the "
                                      "northern gate opens tonight.</p></body></html>",
                                      .content_type = "text/html"});
  }
  // Every archive answers DELAY late, so that an update takes a while.
  void SlowArchives(std::chrono::milliseconds delay) {
    for (const std::string& line : site_.ListLines()) {
      const std::string archive = test_support::ListFields(line)[4].substr(1);
      site_.server().set_reply("/patch" + archive, {.body = ReadFile(site_.tree() + "/patch" + archive),
                                                    .delay_ms = static_cast<int>(delay.count())});
    }
  }
  // The game client and settings program stand-ins record how they started.
  void InstallStandIn(const std::string& name, const std::string& record) {
    WriteFile(game_ / name,
              "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >> '" + (game_ / record).string() + "'\n", 0755);
  }

  // Starts the launcher copy in the game folder with ARGS and waits for its
  // window.
  void Start(const std::vector<std::string>& args = {},
             const std::map<std::string, std::string>& extra_env = {}) {
    // A name of this test's own: a first stage that sees a dummy of its name
    // running (another test's) would ask whether to end it.
    static int started = 0;
    const std::string name = "qlwindow" + std::to_string(getpid()) + "-" + std::to_string(++started);
    fs::copy_file(test_support::BuiltProgram("launcher"), game_ / name, fs::copy_options::overwrite_existing);
    std::map<std::string, std::string> env = {{"DISPLAY", x_.display()},
                                              {"WAYLAND_DISPLAY", ""},
                                              {"GDK_SCALE", "1"},
                                              {"QUORVANEL_VERSION_URL", site_.version_url()},
                                              {"QUORVANEL_HELP_SITE", "http://127.0.0.1:9"},
                                              {"http_proxy", ""},
                                              {"https_proxy", ""},
                                              {"HTTPS_PROXY", ""},
                                              {"ALL_PROXY", ""},
                                              {"no_proxy", "127.0.0.1,localhost"},
                                              {"LANG", "C.UTF-8"},
                                              {"LANGUAGE", ""},
                                              {"LC_ALL", ""}};
    // The fake default browser, with the machine's shared data after it (the
    // MIME database and GSettings schemas that GTK and WebKit need).
    for (const auto& [key, value] : browser_.Env()) env[key] = value;
    env["XDG_DATA_DIRS"] += ":/usr/local/share:/usr/share";
    for (const auto& [key, value] : extra_env) env[key] = value;
    std::vector<std::string> argv = {(game_ / name).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const test_support::Child first = test_support::Spawn(argv, env, work_ / "launcher.out", game_);
    ASSERT_EQ(test_support::Wait(first, 30s), 0) << ReadFile(work_ / "launcher.out");
    window_ = x_.WaitForWindow(kTitle, "", 30s);
    ASSERT_FALSE(window_.empty()) << ReadFile(work_ / "launcher.out");
    // Out of the window: the pointer starts in the middle of the screen.
    ASSERT_EQ(x_.Xdotool({"mousemove", "900", "700"}), 0);
  }

  // With QUORVANEL_WINDOW_SHOTS naming a folder, the window as it is now goes
  // there as "<test>.<SUFFIX>.png" (the README's picture is one of them).
  void Keep(const std::string& suffix) {
    const char* folder = std::getenv("QUORVANEL_WINDOW_SHOTS");
    if (folder == nullptr || window_.empty()) return;
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    test_support::Wait(test_support::Spawn({"/usr/bin/import", "-display", x_.display(), "-window", window_,
                                            std::string(folder) + "/" + test + "." + suffix + ".png"},
                                           {}),
                       20s);
  }

  std::optional<Image> Shot() {
    const fs::path file = work_ / "screen.ppm";
    const int rc = test_support::Wait(
        test_support::Spawn({"/usr/bin/import", "-display", x_.display(), "-window", "root", "-depth", "8",
                             file.string()},
                            {}),
        20s);
    std::optional<Image> image = rc == 0 ? ReadPpm(file) : std::nullopt;
    fs::remove(file);
    return image;
  }

  // Takes screenshots until DONE holds for one; that one, or the last.
  Image WaitForScreen(const std::function<bool(const Image&)>& done, std::chrono::seconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<Image> shot;
    do {
      shot = Shot();
      if (shot && done(*shot)) {
        Keep(std::to_string(++kept_));
        return *shot;
      }
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "the screen never showed what was waited for";
    Keep("failed");
    return shot ? *shot : Image(1, 1);
  }

  std::string Log() const { return ReadFile(game_ / "update.log"); }
  bool WaitForLog(const std::string& text, std::chrono::seconds timeout = 30s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  // Waits until no program of the game folder runs any more.
  bool WaitForEnd(std::chrono::seconds timeout = 30s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!RunningFrom(game_).empty()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  bool WaitForFile(const fs::path& file, std::chrono::seconds timeout = 30s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(file)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Moves to the middle of client rectangle R and clicks there; then, with
  // LEAVE, out of the window again.
  void Click(const Rect& r, bool leave = true) {
    ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2, leave);
  }
  // The same at the client point (X, Y).
  void ClickAt(int client_x, int client_y, bool leave = true) {
    const int x = client_x + kFrame, y = client_y + kFrame;
    ASSERT_EQ(x_.Xdotool({"mousemove", std::to_string(x), std::to_string(y)}), 0);
    ASSERT_EQ(x_.Xdotool({"click", "1"}), 0);
    if (leave) {
      ASSERT_EQ(x_.Xdotool({"mousemove", "900", "700"}), 0);
    }
  }

  bool AllFourButtons(const Image& s, int language) {
    return Shows(s, kExit, 227, language) && Shows(s, kStart, 236, language) && Shows(s, kCheck, 230, language) &&
           Shows(s, kOption, 233, language);
  }

  test_support::PrivateXServer x_;
  test_support::TempRegistry registry_;
  test_support::FakeBrowser browser_;
  test_support::PatchSite site_;
  test_support::TempDir work_{"launcher_window_test"};
  fs::path game_{site_.game()};
  std::string window_;
  int kept_ = 0;
};

TEST_F(LauncherWindowTest, AnUpdateFillsTheBarsThenGameStartStartsTheClient) {
  ServeNotice();
  site_.Publish(test_support::kServerVersion, {"--notice", site_.server().url("/notice.html")});
  SlowArchives(250ms);
  // The last archive waits for the test: the update is under way while the
  // screen is looked at.
  const std::string held = "/patch" + test_support::ListFields(site_.ListLines().back())[4].substr(1);
  site_.server().Hold(held);
  InstallStandIn("Quorvanel.bin", "client-started");
  Start({"-id", "player"});

  // The window: placed at the origin, its size, its exact title.
  const std::string geometry = work_ / "geometry";
  test_support::Wait(test_support::Spawn({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window_},
                                         {{"DISPLAY", x_.display()}}, geometry),
                     10s);
  const std::string shape = ReadFile(geometry);
  EXPECT_NE(shape.find("X=0\nY=0\nWIDTH=538\nHEIGHT=564\n"), std::string::npos) << shape;
  const std::string name = work_ / "name";
  test_support::Wait(test_support::Spawn({"/usr/bin/xdotool", "getwindowname", window_},
                                         {{"DISPLAY", x_.display()}}, name),
                     10s);
  EXPECT_EQ(ReadFile(name), std::string(kTitle) + "\n");
  // The class the desktop entry's StartupWMClass names, not the file name "launcher.dmy".
  const std::string wm_class = work_ / "class";
  test_support::Wait(test_support::Spawn({"/usr/bin/xprop", "-id", window_, "WM_CLASS"},
                                         {{"DISPLAY", x_.display()}}, wm_class),
                     10s);
  EXPECT_EQ(ReadFile(wm_class), "WM_CLASS(STRING) = \"quorvanel-launcher\", \"Quorvanel-launcher\"\n");

  // During the update: the bars fill, only EXIT is painted, and the notice
  // page of the version file shows.
  ASSERT_TRUE(test_support::WaitUntil([&] { return site_.server().requests(held) > 0; }, 60s)) << Log();
  const Image running = WaitForScreen([&](const Image& s) {
    const int total = Segments(s, kTotalBar, 6);
    return total > 0 && total < 60 && Segments(s, kFileBar, 4) > 0 &&
           CountColour(s, {300, 300, 500, 360}, kNoticeColour, 2) > 2000;
  });
  EXPECT_TRUE(Shows(running, kExit, 227, 1033));
  EXPECT_TRUE(ShowsBackground(running, kStart));
  EXPECT_TRUE(ShowsBackground(running, kCheck));
  EXPECT_TRUE(ShowsBackground(running, kOption));
  // The frame drawn around the client area, the background inside it.
  const Image background = Expected({}, 0);
  for (int y : {100, 300, 500}) {
    EXPECT_EQ(running.at(0, y), (Rgb{6, 10, 20}));
    EXPECT_EQ(running.at(1, y), (Rgb{74, 98, 138}));
    EXPECT_EQ(running.at(2, y), (Rgb{18, 28, 48}));
    EXPECT_EQ(running.at(kWidth - 1, y), (Rgb{6, 10, 20}));
  }
  EXPECT_EQ(running.at(270, kHeight - 2), (Rgb{74, 98, 138}));
  EXPECT_TRUE(Near(running.at(3 + 5, 3 + 540), background.at(5, 540), 3));
  EXPECT_EQ(running.at(kWidth, 100), (Rgb{0, 0, 0}));  // the root beside the window
  site_.server().Release(held);

  // Ready: all four buttons; the whole total bar.
  ASSERT_TRUE(WaitForLog(">>>>>>>>>>> WRITE VERSION STRING : Version [1.0.1]")) << Log();
  // The run works in the game folder as the file system spells it (the
  // launcher knows its own folder lowered).
  EXPECT_NE(Log().find(">>>>>>>>>>> CHECK VERSION : LocalDir[" + game_.string() + "]\n"), std::string::npos)
      << Log();
  const Image ready = WaitForScreen([&](const Image& s) { return AllFourButtons(s, 1033); });
  EXPECT_EQ(Segments(ready, kTotalBar, 6), 60);
  EXPECT_EQ(Segments(ready, kFileBar, 4), 0);
  EXPECT_TRUE(test_support::Differences(site_.GameFiles(), test_support::Snapshot(site_.client())).size() <=
              4);  // the launcher, its dummy, the stand-in and its record besides

  // GAME START: the client with the launcher's arguments, and the launcher ends.
  Click(kStart);
  ASSERT_TRUE(WaitForFile(game_ / "client-started"));
  // Found in the launcher's own folder first.
  EXPECT_EQ(ReadFile(game_ / "client-started"), (game_ / "Quorvanel.bin").string() + "\n-id\nplayer\n");
  EXPECT_TRUE(WaitForEnd());
}

}  // namespace

TEST_F(LauncherWindowTest, KoreanButtonsAndAFailedGameStartThatOpensTheHelpPage) {
  site_.Publish();
  test_support::SetInstalledVersion(test_support::kServerVersion);  // ready at once
  Start({}, {{"LANG", "ko_KR.UTF-8"}});
  // The run is past its idle start once it logs the server's version; all
  // four buttons then mean the ready state.
  ASSERT_TRUE(WaitForLog("Version at SERVER [1.0.1]")) << Log();
  WaitForScreen([&](const Image& s) { return AllFourButtons(s, 1042); });

  // No game client anywhere: the warning first, the help page only once it
  // is answered, then the launcher ends. Return starts the game as GAME START
  // does, also while the notice page has the keyboard.
  ClickAt(200, 150, false);  // on the notice page, and the pointer stays
  EXPECT_TRUE(x_.Press(window_, "Return"));
  const std::string box = x_.WaitForWindow("Vasmir Launcher");
  ASSERT_FALSE(box.empty());
  EXPECT_FALSE(browser_.Opened());
  EXPECT_TRUE(x_.Press(box, "Return"));
  EXPECT_EQ(browser_.WaitForOpened(30s), "http://127.0.0.1:9/errors/failed-process-start\n");
  // With a startup id, so that the browser may come in front of the launcher.
  EXPECT_NE(browser_.StartupId().find("_TIME"), std::string::npos) << browser_.StartupId();
  EXPECT_TRUE(WaitForEnd());
  EXPECT_NE(Log().find("<<<GAME EXCUTE FAIL!>>>"), std::string::npos) << Log();
}

TEST_F(LauncherWindowTest, OptionStartsOrRaisesTheSettingsProgramAndCheckFilesMendsAFile) {
  site_.Publish();
  InstallStandIn("Setup.exe", "setup-started");
  Start();
  ASSERT_TRUE(WaitForLog(">>>>>>>>>>> WRITE VERSION STRING : Version [1.0.1]")) << Log();
  WaitForScreen([&](const Image& s) { return AllFourButtons(s, 1033); });

  // No settings window: Setup.exe of the current folder starts. The clicks
  // land on the button's first and last pixels: the window's frame lies
  // between the pointer and the dialog's own coordinates.
  ClickAt(kOption.left, kOption.top);
  ASSERT_TRUE(WaitForFile(game_ / "setup-started"));
  const std::string started_once = (game_ / "Setup.exe").string() + "\n";
  EXPECT_EQ(ReadFile(game_ / "setup-started"), started_once);
  // Our settings program's window is open (unmapped, as a minimised one
  // without a window manager): it is brought back instead.
  test_support::TestWindow settings(x_.display(), "Vasmir Settings");
  ASSERT_TRUE(settings.ok());
  ASSERT_FALSE(settings.Mapped());
  ClickAt(kOption.right - 1, kOption.bottom - 1);
  EXPECT_TRUE(test_support::WaitUntil([&] { return settings.Mapped(); }, 20s));
  EXPECT_EQ(ReadFile(game_ / "setup-started"), started_once);

  // A damaged file: CHECK FILES compares every file and fetches it again;
  // afterwards GAME START shows its highlight.
  const std::string damaged = "data/pack1/part4.dat";
  WriteFile(game_ / damaged, "damaged");
  Click(kCheck, false);  // leaving would clear the highlight (and enable the buttons)
  EXPECT_TRUE(WaitForLog("Download info : CNT[1], ")) << Log();
  const Image checked = WaitForScreen([&](const Image& s) { return Shows(s, kStart, 235, 1033); });
  EXPECT_TRUE(Shows(checked, kExit, 227, 1033));
  EXPECT_TRUE(Shows(checked, kCheck, 231, 1033));  // the pointer is still over it
  EXPECT_EQ(ReadFile(game_ / damaged), ReadFile(site_.client() + "/" + damaged));
}

TEST_F(LauncherWindowTest, ExitEndsTheLauncherWhileADownloadRunsAndANoticeKeepsItsWebProcessBusy) {
  // Once shown, the notice's script asks for /busy and then never returns.
  site_.server().set_reply("/notice.html", {.body = "<html><body style='margin:0;background:#1d3b5a'><script>"
                                                    "setTimeout(() => {"
                                                    "  const request = new XMLHttpRequest();"
                                                    "  request.open('GET', '/busy', false);"
                                                    "  request.send();"
                                                    "  for (;;) {}"
                                                    "}, 300);</script></body></html>",
                                            .content_type = "text/html"});
  site_.server().set_reply("/busy", {.body = "busy", .content_type = "text/plain"});
  site_.Publish(test_support::kServerVersion, {"--notice", site_.server().url("/notice.html")});
  SlowArchives(1000ms);
  Start();
  ASSERT_TRUE(WaitForLog(">>>>>>>>>>> START UPDATE :")) << Log();
  WaitForScreen([&](const Image& s) {
    return CountColour(s, {300, 300, 500, 360}, kNoticeColour, 2) > 2000;
  });
  const std::vector<pid_t> launcher = RunningFrom(game_);
  ASSERT_EQ(launcher.size(), 1u);
  const std::vector<pid_t> helpers = WebKitChildrenOf(launcher[0]);
  ASSERT_GE(helpers.size(), 2u);  // the web process and the network process
  ASSERT_TRUE(test_support::WaitUntil([&] { return site_.server().requests("/busy") > 0; }, 30s));

  Click(kExit);
  EXPECT_TRUE(WaitForEnd(20s));
  EXPECT_EQ(Log().find(">>>>>>>>>>> WRITE VERSION STRING"), std::string::npos) << Log();
  EXPECT_NE(test_support::InstalledVersion(), test_support::kServerVersion);
  // No helper of the launcher outlives it, however busy (WebKit's own watchdog
  // ends a busy web process about 10 s after the launcher).
  for (pid_t pid : helpers) {
    EXPECT_TRUE(test_support::WaitUntil([&] { return Ended(pid); }, 5s)) << pid;
  }
}

TEST_F(LauncherWindowTest, ANoticeAddressOtherThanAWebAddressShowsTheNoticeErrorPage) {
  ServeNotice();
  site_.Publish(test_support::kServerVersion, {"--notice", site_.server().url("/notice.html")});
  // The version file names a file of the player's disk instead.
  const std::string version_file = site_.tree() + "/version/version";
  std::string version = ReadFile(version_file);
  const std::size_t notice = version.find(site_.server().url("/notice.html"));
  ASSERT_NE(notice, std::string::npos) << version;
  version.replace(notice, site_.server().url("/notice.html").size(), "file:///etc/hostname");
  WriteFile(version_file, version);
  Start();
  ASSERT_TRUE(WaitForLog(">>>>>>>>>>> WRITE VERSION STRING : Version [1.0.1]")) << Log();
  // The notice error page's title colour; never the notice.
  constexpr Rgb kTitleColour{0x9c, 0xff, 0x00};
  const Image shown = WaitForScreen([&](const Image& s) {
    return CountColour(s, kBrowser, kTitleColour, 40) > 30 && AllFourButtons(s, 1033);
  });
  EXPECT_EQ(CountColour(shown, kBrowser, kNoticeColour, 2), 0);
  EXPECT_EQ(site_.server().requests("/notice.html"), 0);
}

TEST_F(LauncherWindowTest, WithoutAGlDriverTheErrorPageShowsAndTheWindowMovesAndEnds) {
  site_.Publish();
  InstallStandIn("Setup.exe", "setup-started");
  Start({}, {{"LIBGL_DRIVERS_PATH", "/nonexistent"}});
  // The error page's title colour in the browser; EXIT and OPTION only.
  constexpr Rgb kTitleColour{0x9c, 0xff, 0x00};
  const Image shown = WaitForScreen([&](const Image& s) {
    return CountColour(s, kBrowser, kTitleColour, 40) > 30 && Shows(s, kExit, 227, 1033);
  });
  EXPECT_TRUE(Shows(shown, kOption, 233, 1033));
  EXPECT_TRUE(ShowsBackground(shown, kStart));
  EXPECT_TRUE(ShowsBackground(shown, kCheck));

  Click(kOption);  // the update state stays idle: nothing starts

  // A press outside the buttons and the browser moves the window with the
  // mouse.
  ASSERT_EQ(x_.Xdotool({"mousemove", "303", "473", "mousedown", "1"}), 0);
  for (int step = 1; step <= 5; ++step) {
    ASSERT_EQ(x_.Xdotool({"mousemove", std::to_string(303 + 10 * step), std::to_string(473 + 8 * step)}), 0);
  }
  ASSERT_EQ(x_.Xdotool({"mouseup", "1"}), 0);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::string shape;
  do {
    std::this_thread::sleep_for(20ms);
    test_support::Wait(test_support::Spawn({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window_},
                                           {{"DISPLAY", x_.display()}}, work_ / "geometry"),
                       10s);
    shape = ReadFile(work_ / "geometry");
  } while (shape.find("X=50\nY=40\n") == std::string::npos && std::chrono::steady_clock::now() < deadline);
  EXPECT_NE(shape.find("X=50\nY=40\n"), std::string::npos) << shape;

  // EXIT where the window is now.
  ASSERT_EQ(x_.Xdotool({"mousemove", std::to_string(50 + 3 + 328), std::to_string(40 + 3 + 442), "click", "1"}), 0);
  EXPECT_TRUE(WaitForEnd());
  EXPECT_FALSE(fs::exists(game_ / "setup-started"));
  EXPECT_EQ(Log().find("CHECK VERSION"), std::string::npos) << Log();  // no update run
}
