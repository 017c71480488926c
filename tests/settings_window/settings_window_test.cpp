// The settings program as a player meets it: started in a game folder on a
// registry store of its own, on a private 1920 x 1080 X server. The window's
// place and pixels are checked on screenshots, values are changed with the
// mouse and keyboard, and the stores are read back after it ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "quorvanel_version.h"
#include "tests/settings_window/x_client.h"
#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/support/wait_until/wait_until.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using namespace std::chrono_literals;
using Rgb = std::array<int, 3>;

constexpr const char* kTitle = "Vasmir Settings";
// How long the form or its popup may take to show on screenshots.
constexpr auto kAppearDeadline = 30s;
// How long the program may take to draw what a mouse move, click or typing
// changes.
constexpr auto kReactDeadline = 20s;
constexpr const char* kSetupKey = "SOFTWARE\\Derumo\\Quorvanel_LF\\Setup";
// What the configuration writer produces for the defaults.
constexpr const char* kDefaultToml =
    "[graphics]\nfps_limit = 60\n\n[qol_fixes]\ndisable_shadow_overlay = false\nsave_last_password = false";

// Places in the 400 x 572 client area and their colours with the default
// style (window background 14,14,14 over the black clear colour).
constexpr int kCancelLeft = 208, kCancelRight = 288, kSaveLeft = 292, kSaveRight = 392;
constexpr int kButtonsTop = 534, kButtonsBottom = 562;
constexpr Rgb kWindowBackground{14, 14, 14};
constexpr Rgb kBorder{62, 62, 71};
constexpr Rgb kCancelGrey{82, 82, 82};
constexpr Rgb kSaveBlue{34, 68, 108};

struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

std::optional<Screenshot> read_ppm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  Screenshot shot;
  in >> magic >> shot.width >> shot.height >> max;
  if (!in || magic != "P6" || max != 255) return std::nullopt;
  in.get();  // the one white-space byte before the pixels
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
  in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
  if (!in) return std::nullopt;
  return shot;
}

using Values = std::map<std::string, std::string>;  // name -> type and raw bytes

std::optional<Values> setup_values() {
  reg::Key key;
  if (reg::Key::open_existing(reg::Root::CurrentUser, kSetupKey, key) != reg::kSuccess) return std::nullopt;
  Values values;
  key.list_values([&](const reg::Key::Value& v) { values[v.name] = std::to_string(v.type) + ":" + v.bytes; });
  return values;
}

std::optional<std::uint32_t> setup_dword(const std::string& name) {
  reg::Key key;
  if (reg::Key::open_existing(reg::Root::CurrentUser, kSetupKey, key) != reg::kSuccess) return std::nullopt;
  std::uint32_t type = 0, value = 0, size = sizeof value;
  if (key.query(name, &type, reinterpret_cast<std::uint8_t*>(&value), &size) != reg::kSuccess ||
      type != reg::kDword || size != 4) {
    return std::nullopt;
  }
  return value;
}

void set_setup_dword(const std::string& name, std::uint32_t value) {
  reg::Key key;
  ASSERT_EQ(reg::Key::create(reg::Root::CurrentUser, kSetupKey, key), reg::kSuccess);
  ASSERT_EQ(key.set(name, reg::kDword, reinterpret_cast<const std::uint8_t*>(&value), sizeof value), reg::kSuccess);
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    const char* bin = std::getenv("QUORVANEL_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    program_ = fs::path(bin) / "quorvanel_settings";
    // The program's output and the screenshots lie beside the game folder,
    // which stays as the program leaves it.
    game_ = work_ / "game";
    fs::create_directory(game_);
    output_ = work_ / "program.out";
    runtime_ = work_ / "runtime";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    old_cwd_ = fs::current_path();
    // Seeded stores: a preset resolution, windowed, the default options.
    set_setup_dword("widthPixel", 800);
    set_setup_dword("heightPixel", 600);
    set_setup_dword("Full Screen", 0);
    test_support::WriteFile(game_ / "vasmir.toml", kDefaultToml);
  }

  void TearDown() override {
    if (child_.pid > 0) test_support::Wait(child_, 5s);
    fs::current_path(old_cwd_);
  }

  // Starts the program in the game folder (its files are relative to the
  // current folder) and waits until its first frames are on screen.
  void start() {
    fs::current_path(game_);
    child_ = test_support::Spawn({program_.string()}, env(), output_.string());
    fs::current_path(old_cwd_);
    ASSERT_EQ(x_.Xdotool({"search", "--sync", "--name", std::string("^") + kTitle + "$"}), 0);
    // A loaded machine may take long for the first frame: the deadline is
    // generous, the wait ends as soon as the form shows.
    const bool shown = test_support::WaitUntil(
        [&] {
          shot_ = screenshot();
          return shot_ && shot_->at(origin_x + 4, origin_y + 4) == kWindowBackground;
        },
        kAppearDeadline, 100ms);
    ASSERT_TRUE(shown) << "the form never appeared";
  }

  // The program's environment: the test's display and a runtime folder of its own.
  std::map<std::string, std::string> env() const {
    return {{"DISPLAY", x_.display()}, {"LP_NUM_THREADS", "1"}, {"XDG_RUNTIME_DIR", runtime_.string()}};
  }

  std::optional<Screenshot> screenshot() {
    const fs::path file = work_ / "screen.ppm";
    const int rc = test_support::Wait(
        test_support::Spawn({"/usr/bin/import", "-display", x_.display(), "-window", "root", "-depth", "8", file.string()}, {}),
        20s);
    auto shot = rc == 0 ? read_ppm(file) : std::nullopt;
    fs::remove(file);
    return shot;
  }

  // Runs the xdotool command ARGS and waits until the program has drawn its
  // effect: the pixels of the screen rectangle (X, Y, WIDTH x HEIGHT)
  // change. Then the next action cannot reach the program within the same
  // frame, where ImGui would merge two clicks or see keys before the field
  // they are meant for is active.
  void act_and_wait(const std::vector<std::string>& args, int x, int y, int width, int height) {
    auto pixels = [&] { return test_support::GrabPixels(x_.display(), x, y, width, height); };
    const std::vector<std::uint8_t> before = pixels();
    ASSERT_FALSE(before.empty()) << "cannot read the screen";
    ASSERT_EQ(x_.Xdotool(args), 0);
    ASSERT_TRUE(test_support::WaitUntil([&] { return pixels() != before; }, kReactDeadline))
        << "nothing changed at (" << x << ", " << y << ") " << width << "x" << height << " after xdotool "
        << args[0];
  }

  // A click at logical client-area coordinates, waited for until the row of
  // the widget there changes (a check mark, a selected field, the window
  // gone). A widget that LIGHTS_UP under the pointer (a check box) is first
  // seen lit, so that the change after the click is the click's own.
  static constexpr bool kLightsUp = true;
  void click(int x, int y, bool lights_up = false) {
    constexpr int kHalf = 10;
    pointer_y_ = origin_y + static_cast<int>(y * scale);
    const int px = origin_x + static_cast<int>(x * scale);
    const std::vector<std::string> move = {"mousemove", "--sync", std::to_string(px),
                                           std::to_string(pointer_y_)};
    if (lights_up) {
      act_and_wait(move, px - kHalf, pointer_y_ - kHalf, 2 * kHalf, 2 * kHalf);
    } else {
      ASSERT_EQ(x_.Xdotool(move), 0);
    }
    act_and_wait({"click", "1"}, origin_x, pointer_y_ - kHalf, row_width(), 2 * kHalf);
  }
  // Typing into the field last clicked, waited for along its row.
  void type(const std::string& text) {
    act_and_wait({"type", "--delay", "50", text}, origin_x, pointer_y_ - 10, row_width(), 20);
  }
  int row_width() const { return static_cast<int>(400 * scale); }
  void key(const std::string& name) { ASSERT_EQ(x_.Xdotool({"key", name}), 0); }

  int exit_code() {
    const int rc = test_support::Wait(child_, 10s);
    child_.pid = -1;
    return rc;
  }

  std::string output() const { return test_support::ReadFile(output_); }

  // Where the client area lies: centred on the 1920 x 1080 screen, and its
  // scale factor (1 unless a test sets the screen's DPI).
  int origin_x = 760, origin_y = 254;
  double scale = 1.0;
  int pointer_y_ = 0;  // the screen row of the last click

  test_support::TempDir work_{"quorvanel-game"};
  test_support::PrivateXServer x_{"1920x1080x24"};
  test_support::TempRegistry registry_;
  fs::path program_, game_, output_, runtime_, old_cwd_;
  test_support::Child child_;
  std::optional<Screenshot> shot_;
};

// Help and version print and end before the stores are read or a window is
// opened: no display, a configuration file that cannot be read and a store
// that is not one say nothing. Other arguments are ignored, as always.
TEST(SettingsCommandLine, HelpAndVersionLoadNothing) {
  const char* bin = std::getenv("QUORVANEL_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const test_support::TempDir work("quorvanel-settings-options");
  const fs::path game = work / "game", output = work / "output";
  fs::create_directories(game / "vasmir.toml");  // a folder: no TOML can be read from it
  struct Row {
    std::string option, output;
  };
  for (const Row& row : {Row{"--help", "Usage: quorvanel_settings [--help | --version]\n"},
                         Row{"-h", "Usage: quorvanel_settings [--help | --version]\n"},
                         Row{"--version", "quorvanel_settings " QUORVANEL_VERSION "\n"}}) {
    SCOPED_TRACE(row.option);
    const test_support::Child child =
        test_support::Spawn({(fs::path(bin) / "quorvanel_settings").string(), row.option},
                            {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QUORVANEL_REGISTRY", game.string()}},
                            output.string(), game.string());
    EXPECT_EQ(test_support::Wait(child, 20s), 0);
    const std::string printed = test_support::ReadFile(output);
    EXPECT_EQ(printed.rfind(row.output, 0), 0u) << printed;
    EXPECT_EQ(printed.find("rror"), std::string::npos) << printed;
  }
}

TEST_F(SettingsWindowTest, OpensCentredWithTheFormDrawn) {
  start();
  ASSERT_TRUE(shot_.has_value());
  const Screenshot& s = *shot_;
  // Client area 400 x 572 at (760, 254): black root around it, the window's
  // border on its last column and row.
  EXPECT_EQ(s.at(origin_x - 1, origin_y + 100), (Rgb{0, 0, 0}));
  EXPECT_EQ(s.at(origin_x + 400, origin_y + 100), (Rgb{0, 0, 0}));
  EXPECT_EQ(s.at(origin_x + 100, origin_y + 572), (Rgb{0, 0, 0}));
  EXPECT_EQ(s.at(origin_x + 399, origin_y + 300), kBorder);
  EXPECT_EQ(s.at(origin_x + 200, origin_y + 571), kBorder);
  // The "Display Settings" box: its left border at x = 8, inside it background.
  EXPECT_EQ(s.at(origin_x + 8, origin_y + 60), kBorder);
  EXPECT_EQ(s.at(origin_x + 7, origin_y + 60), kWindowBackground);
  EXPECT_EQ(s.at(origin_x + 9, origin_y + 60), kWindowBackground);
  // "Cancel" 208..288 in flat grey, "Save" 292..392 in the button colour.
  for (int y : {kButtonsTop, kButtonsBottom - 1}) {
    EXPECT_EQ(s.at(origin_x + kCancelLeft - 1, origin_y + y), kWindowBackground);
    EXPECT_EQ(s.at(origin_x + kCancelLeft, origin_y + y), kCancelGrey);
    EXPECT_EQ(s.at(origin_x + kCancelRight - 1, origin_y + y), kCancelGrey);
    EXPECT_EQ(s.at(origin_x + kCancelRight, origin_y + y), kWindowBackground);
    EXPECT_EQ(s.at(origin_x + kSaveLeft - 1, origin_y + y), kWindowBackground);
    EXPECT_EQ(s.at(origin_x + kSaveLeft, origin_y + y), kSaveBlue);
    EXPECT_EQ(s.at(origin_x + kSaveRight - 1, origin_y + y), kSaveBlue);
    EXPECT_EQ(s.at(origin_x + kSaveRight, origin_y + y), kWindowBackground);
  }
  EXPECT_EQ(s.at(origin_x + kCancelLeft, origin_y + kButtonsTop - 1), kWindowBackground);
  EXPECT_EQ(s.at(origin_x + kCancelLeft, origin_y + kButtonsBottom), kWindowBackground);

  // The class that the desktop entry's StartupWMClass names, and the icon at
  // each of its sizes (xprop draws each).
  const fs::path props = work_ / "props";
  ASSERT_EQ(
      test_support::Wait(test_support::Spawn({"/usr/bin/xprop", "-name", kTitle, "WM_CLASS", "_NET_WM_ICON"},
                                             {{"DISPLAY", x_.display()}}, props.string()),
                         10s),
      0);
  const std::string text = test_support::ReadFile(props);
  EXPECT_NE(text.find("WM_CLASS(STRING) = \"quorvanel-settings\", \"quorvanel-settings\"\n"),
            std::string::npos)
      << text;
  for (const char* size : {"Icon (32 x 32):", "Icon (48 x 48):", "Icon (128 x 128):"}) {
    EXPECT_NE(text.find(size), std::string::npos) << size;
  }

  key("Escape");
  EXPECT_EQ(exit_code(), 0);
  EXPECT_EQ(output(), "");  // no dropped frames, no messages
  EXPECT_FALSE(fs::exists(game_ / "imgui.ini"));
}

// One window per game folder: a second start brings the open window
// forward (here: maps it again, as a minimised window is without a window
// manager) and ends, whatever window system it would have drawn on.
TEST_F(SettingsWindowTest, ASecondStartInTheSameFolderBringsTheOpenWindowForward) {
  start();
  const std::string exact = std::string("^") + kTitle + "$";
  ASSERT_EQ(x_.Xdotool({"search", "--name", exact, "windowunmap", "--sync"}), 0);
  const fs::path second_output = work_ / "second.out";
  const test_support::Child second =
      test_support::Spawn({program_.string()}, env(), second_output.string(), game_.string());
  EXPECT_EQ(test_support::Wait(second, 20s), 0);
  EXPECT_EQ(test_support::ReadFile(second_output), "");
  EXPECT_TRUE(test_support::WaitUntil(
      [&] {
        return x_.Xdotool({"search", "--onlyvisible", "--name", exact}) == 0;
      },
      kReactDeadline));

  key("Escape");
  EXPECT_EQ(exit_code(), 0);
  EXPECT_TRUE(fs::is_empty(runtime_));  // the door goes with the program
}

TEST_F(SettingsWindowTest, SaveStoresTheChangedValuesAndEnds) {
  start();
  click(24, 48, kLightsUp);  // "Fullscreen"
  click(300, 440);  // the frame-rate field: its text is selected
  type("605");
  click((kSaveLeft + kSaveRight) / 2, (kButtonsTop + kButtonsBottom) / 2);
  EXPECT_EQ(exit_code(), 0) << output();
  EXPECT_EQ(output(), "");
  EXPECT_EQ(setup_dword("Full Screen"), 1u);
  EXPECT_EQ(setup_dword("widthPixel"), 800u);
  EXPECT_EQ(setup_dword("heightPixel"), 600u);
  EXPECT_EQ(setup_dword("UseSound"), 1u);  // every value is written
  EXPECT_EQ(setup_dword("CaptureScreenJPGQuality"), 100u);
  const std::string toml = test_support::ReadFile(game_ / "vasmir.toml");
  EXPECT_NE(toml.find("fps_limit = 605\n"), std::string::npos) << toml << output();
  EXPECT_FALSE(fs::exists(game_ / "imgui.ini"));
}

TEST_F(SettingsWindowTest, EscapeCancelAndCloseLeaveTheStoresAlone) {
  for (const std::string how : {"Escape in the frame-rate field", "Cancel", "close button"}) {
    SCOPED_TRACE(how);
    const auto before = setup_values();
    start();
    click(24, 48, kLightsUp);  // "Fullscreen"
    if (how == "Cancel") {
      click((kCancelLeft + kCancelRight) / 2, (kButtonsTop + kButtonsBottom) / 2);
    } else if (how == "close button") {
      EXPECT_TRUE(test_support::RequestClose(x_.display(), kTitle));
    } else {
      click(300, 440);
      type("605");
      key("Escape");
    }
    EXPECT_EQ(exit_code(), 0) << output();
    EXPECT_EQ(setup_values(), before);
    EXPECT_EQ(test_support::ReadFile(game_ / "vasmir.toml"), kDefaultToml);
  }
}

TEST_F(SettingsWindowTest, SaveWithAFailureShowsTheErrorPopupUntilEscape) {
  start();
  click(300, 440);  // the frame-rate field
  type("0");        // refused by the save
  click((kSaveLeft + kSaveRight) / 2, (kButtonsTop + kButtonsBottom) / 2);
  // The popup over the dimmed form: its title bar crosses the middle column.
  constexpr Rgb kDimmedBackground{80, 80, 80}, kPopupTitle{41, 74, 122};
  const bool popup = test_support::WaitUntil(
      [&] {
        shot_ = screenshot();
        if (!shot_) return false;
        bool title = false;
        for (int y = 0; y < 572 && !title; ++y) {
          title = shot_->at(origin_x + 200, origin_y + y) == kPopupTitle;
        }
        return title && shot_->at(origin_x + 4, origin_y + 4) == kDimmedBackground;
      },
      kAppearDeadline, 100ms);
  EXPECT_TRUE(popup) << "no error popup";
  // The registry values and the configuration file were stored all the same,
  // 60 in place of the refused cap.
  EXPECT_EQ(setup_dword("UseSound"), 1u);
  EXPECT_EQ(test_support::ReadFile(game_ / "vasmir.toml"), kDefaultToml);
  key("Escape");
  EXPECT_EQ(exit_code(), 0) << output();
}

TEST_F(SettingsWindowTest, KeepsItsLogicalLayoutAtScaleOneAndAHalf) {
  test_support::XResources dpi(x_.display(), "Xft.dpi:\t144\n");
  ASSERT_TRUE(dpi.ok());
  scale = 1.5;
  origin_x = 660;  // (1920 / 1.5 / 2 - 200) x 1.5
  origin_y = 111;  // (1080 / 1.5 / 2 - 286) x 1.5
  const auto before = setup_values();
  start();
  ASSERT_TRUE(shot_.has_value());
  const Screenshot& s = *shot_;
  // 600 x 858 pixels.
  EXPECT_EQ(s.at(origin_x - 1, origin_y + 100), (Rgb{0, 0, 0}));
  EXPECT_EQ(s.at(origin_x + 600, origin_y + 100), (Rgb{0, 0, 0}));
  EXPECT_EQ(s.at(origin_x + 100, origin_y + 858), (Rgb{0, 0, 0}));
  // The border, 1.5 pixels wide, is blended into its last pixel.
  EXPECT_GT(s.at(origin_x + 599, origin_y + 400)[2], kWindowBackground[2] + 30);
  EXPECT_GT(s.at(origin_x + 300, origin_y + 857)[2], kWindowBackground[2] + 30);
  // "Cancel" at 312..432 x 801..843 pixels.
  EXPECT_EQ(s.at(origin_x + 311, origin_y + 810), kWindowBackground);
  EXPECT_EQ(s.at(origin_x + 313, origin_y + 803), kCancelGrey);
  EXPECT_EQ(s.at(origin_x + 430, origin_y + 841), kCancelGrey);
  EXPECT_EQ(s.at(origin_x + 433, origin_y + 810), kWindowBackground);
  // The mouse reaches it where it is drawn.
  click((kCancelLeft + kCancelRight) / 2, (kButtonsTop + kButtonsBottom) / 2);
  EXPECT_EQ(exit_code(), 0) << output();
  EXPECT_EQ(setup_values(), before);
}

}  // namespace
