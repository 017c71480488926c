// The game and settings starts: the settings command line and the help page
// address as tables, and the starts themselves in copies of
// program_start_probe beside stand-ins of the game client and the settings
// program, headless and on a private X server.
#include "launcher/ui/start/program_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_browser/fake_browser.h"
#include "tests/support/private_xserver/private_xserver.h"
#include "tests/support/scoped_env/scoped_env.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/update_log/scoped_update_log.h"
#include "tests/support/wait_until/wait_until.h"

// Last: Xlib defines None and Bool as macros, which GoogleTest's headers use
// as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using test_support::ReadFile;

const std::string kHelpPath = "/errors/failed-process-start";
const std::string kSettingsMissing = "환경 설정 프로그램이 없습니다. 게임을 다시 설치해 주십시오.";

TEST(SettingsCommandLine, QuotedAbsolutePathOfSetupExe) {
  // '"' + '/' + the part + '/' + "Setup.exe" + '"' is 13 bytes beside the part.
  const std::string fits(259 - 13, 'f');
  const std::string one_more(260 - 13, 'f');
  struct Case {
    std::string folder;
    std::optional<std::string> line;  // nothing: refused
  };
  const Case cases[] = {
      {"/home/p/game", "\"/home/p/game/Setup.exe\""},
      {"/home/p/my game", "\"/home/p/my game/Setup.exe\""},
      {"/", "\"/Setup.exe\""},
      {"//home///p//game/", "\"/home/p/game/Setup.exe\""},
      {"/home\\p", "\"/home/p/Setup.exe\""},        // both separators count
      {"/" + fits, "\"/" + fits + "/Setup.exe\""},  // 259 bytes and the NUL
      {"/" + one_more, std::nullopt},
      {"/home/p/a\"b", std::nullopt},  // a quote would end the quoted path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    char line[kSettingsCommandLineSize];
    std::string why;
    const bool built = BuildSettingsCommandLine(c.folder, line, &why);
    EXPECT_EQ(built, c.line.has_value()) << why;
    EXPECT_EQ(std::string(line), c.line.value_or(""));
    EXPECT_EQ(why.empty(), built);
  }
}

TEST(HelpPage, OperatorsSiteFromTheBuildOrAWebAddressInTheEnvironment) {
  const test_support::ScopedUpdateLog log;
  const std::string built_in = std::string(QUORVANEL_HELP_SITE) + kHelpPath;
  struct Case {
    std::optional<std::string> site;
    std::string expected;
    bool logged;
  };
  const Case cases[] = {
      {std::nullopt, built_in, false},
      {"", built_in, false},
      {"https://staging.quorvanel.example", "https://staging.quorvanel.example" + kHelpPath, false},
      {"HTTP://127.0.0.1:8080/help/", "HTTP://127.0.0.1:8080/help" + kHelpPath, false},
      {"file:///etc/passwd", built_in, true},
      {"javascript:alert(1)", built_in, true},
      {"https://", built_in, true},
      {"https:///path", built_in, true},
      {"https://host/a b", built_in, true},
      {"https://host/?page=", built_in, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site.value_or("(unset)"));
    test_support::ScopedEnv site("QUORVANEL_HELP_SITE", c.site);
    const std::size_t log_before = log.Text().size();
    EXPECT_EQ(HelpPageUrl(), c.expected);
    const std::string logged = log.Text().substr(log_before);
    if (c.logged) {
      EXPECT_NE(
          logged.find("QUORVANEL_HELP_SITE is not an http or https address: using " QUORVANEL_HELP_SITE),
          std::string::npos)
          << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
  }
}

// A game folder (its name has a blank) with a copy of the probe named as the
// dummy process is, and stand-ins of the programs it starts, which record
// their arguments.
class ProgramStartTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::copy_file(PROGRAM_START_PROBE, launcher_); }

  void PlaceStandIn(const std::string& path) { std::filesystem::copy_file(STAND_IN_PROGRAM, path); }

  // Runs the probe with ARGS in CWD with the fake browser's desktop and ENV.
  test_support::Child Start(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                            const std::string& cwd) {
    std::vector<std::string> argv = {launcher_};
    argv.insert(argv.end(), args.begin(), args.end());
    env.merge(browser_.Env());
    env["QV_PROBE_OUT"] = started_;
    return test_support::Spawn(argv, env, output_, cwd);
  }
  int Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::string& cwd) {
    return test_support::Wait(Start(args, env, cwd), 30s);
  }

  // The arguments the stand-in was started with, argv[0] first; empty when it
  // has not been started within TIMEOUT.
  std::vector<std::string> StartedWith(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!test_support::Exists(started_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    std::istringstream record(ReadFile(started_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(record, line);) lines.push_back(line);
    // pid, sid and descriptors come first.
    return lines.size() > 3 ? std::vector<std::string>(lines.begin() + 3, lines.end()) : lines;
  }

  // What the starts logged: the update log without the lines with which each
  // dummy process opens it.
  std::string Log() const {
    std::istringstream log(ReadFile(dir_ / "update.log"));
    std::string logged;
    for (std::string line; std::getline(log, line);) {
      if (line.find(">>>>>>>>>>>>>> START DUMMY-PROCESS ") == std::string::npos) logged += line + "\n";
    }
    return logged;
  }
  std::string Output() const { return ReadFile(output_); }

  static inline const std::map<std::string, std::string> kHeadless = {{"DISPLAY", ""},
                                                                      {"WAYLAND_DISPLAY", ""}};

  test_support::TempDir dir_{"program start"};
  const std::string launcher_ = dir_ / "launcher.dmy";
  const std::string started_ = dir_ / "started.txt";
  const std::string output_ = dir_ / "probe.out";
  test_support::FakeBrowser browser_;
};

TEST_F(ProgramStartTest, GameClientGetsTheLaunchersArgumentsAfterItsName) {
  struct Case {
    const char* args;
    std::vector<std::string> argv;
  };
  // The command line "Quorvanel.bin " of no arguments ends in a blank, which
  // separates nothing: the client sees its name alone.
  const Case cases[] = {{"A B", {"Quorvanel.bin", "A", "B"}}, {"", {"Quorvanel.bin"}}};
  PlaceStandIn(dir_ / "Quorvanel.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::remove(started_);
    EXPECT_EQ(Run({"game", c.args}, kHeadless, dir_.path()), 0);
    EXPECT_EQ(StartedWith(30s), c.argv);
    EXPECT_NE(Log().find("<<<GAME EXCUTE SUCCESS!>>>"), std::string::npos) << Log();
  }
  EXPECT_EQ(Output(), "");  // no box
}

TEST_F(ProgramStartTest, FailedGameStartWarnsThenOpensTheHelpPage) {
  std::map<std::string, std::string> env = kHeadless;
  env["QUORVANEL_HELP_SITE"] = "http://127.0.0.1:9/";
  EXPECT_EQ(Run({"game", "A B"}, env, dir_.path()), 1);
  EXPECT_EQ(Output(),
            "Vasmir Launcher: The client process failed to start.\n"
            "Please add an exception to your antivirus software\n"
            "(usually Windows Defender), click \"Check Files\", and try again.\n");
  EXPECT_EQ(browser_.WaitForOpened(30s), "http://127.0.0.1:9" + kHelpPath + "\n");
  EXPECT_NE(Log().find("<<<GAME EXCUTE FAIL!>>>"), std::string::npos) << Log();
}

TEST_F(ProgramStartTest, HelpPageOpensOnlyOnceTheWarningIsClosed) {
  test_support::PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const test_support::Child probe = Start({"game"}, {{"DISPLAY", x.display()}}, dir_.path());
  const std::string box = x.WaitForWindow("Vasmir Launcher");
  ASSERT_FALSE(box.empty()) << Output();
  EXPECT_FALSE(browser_.Opened());
  ASSERT_FALSE(x.AnswerWindow("Vasmir Launcher", "Return").empty());
  EXPECT_EQ(browser_.WaitForOpened(30s), std::string(QUORVANEL_HELP_SITE) + kHelpPath + "\n");
  // Opened with the display's launch context: a startup id, with the time of
  // the user's last action in it.
  const std::string startup_id = browser_.StartupId();
  EXPECT_NE(startup_id.find("_TIME"), std::string::npos) << startup_id;
  EXPECT_EQ(startup_id.find("_TIME0"), std::string::npos) << startup_id;
  EXPECT_EQ(test_support::Wait(probe, 30s), 1);
}

TEST_F(ProgramStartTest, SettingsProgramOfTheCurrentFolderStartsByItsAbsolutePath) {
  const std::string game = dir_ / "game dir";
  PlaceStandIn((std::filesystem::create_directories(game), game + "/Setup.exe"));
  EXPECT_EQ(Run({"settings"}, kHeadless, game), 0);
  EXPECT_EQ(StartedWith(30s), std::vector<std::string>{game + "/Setup.exe"});
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Log(), "");  // nothing is logged when it starts
}

TEST_F(ProgramStartTest, SettingsProgramThatCannotStartShowsTheMissingProgramBox) {
  // A folder whose command line is one byte too long, with a settings program
  // that must not be started.
  // The line is the folder and 12 bytes.
  const std::size_t part = 260 - 12 - (dir_.path().size() + 1);
  const std::string too_long = dir_ / std::string(part, 'x');
  PlaceStandIn((std::filesystem::create_directories(too_long), too_long + "/Setup.exe"));
  const std::string empty = dir_ / "empty";
  std::filesystem::create_directories(empty);
  struct Case {
    const char* name;
    std::string folder;
    std::string reason;
  };
  const Case cases[] = {
      {"no settings program", empty, "was not found or cannot be run"},
      {"command line too long", too_long, "of 260 bytes is longer than 259"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t log_before = Log().size();
    EXPECT_EQ(Run({"settings"}, kHeadless, c.folder), 0);
    // No caption of its own: the launcher's name without the dummy's extension.
    EXPECT_EQ(Output(), "launcher: " + kSettingsMissing + "\n");
    const std::string logged = Log().substr(log_before);
    EXPECT_NE(logged.find("OPTION - StartSettingsProgram() - "), std::string::npos) << logged;
    EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;
  }
  EXPECT_FALSE(test_support::Exists(started_));
}

// The real settings program, which cannot open its window without a display:
// it ends at once, and the launcher collects it and says the program is
// missing, with the program's own words in the log.
TEST_F(ProgramStartTest, SettingsProgramThatEndsAtOnceShowsTheMissingProgramBox) {
  std::filesystem::copy_file(SETTINGS_PROGRAM, dir_ / "Setup.exe");
  std::map<std::string, std::string> env = kHeadless;
  env["QUORVANEL_REGISTRY"] = dir_ / "registry.sqlite3";
  EXPECT_EQ(Run({"settings"}, env, dir_.path()), 0);  // returns only once the program was collected
  EXPECT_EQ(Output(), "launcher: " + kSettingsMissing + "\n");
  const std::string logged = Log();
  EXPECT_NE(logged.find("OPTION - StartSettingsProgram() - the settings program \"" + (dir_ / "Setup.exe") +
                        "\" ended at once (exit status 1): "),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find(" / Failed to open the window system: X11: "), std::string::npos) << logged;
}

// A settings window that no title search finds (here: the launcher has no X
// display, as on Wayland) is asked at its folder's door, and nothing starts.
TEST_F(ProgramStartTest, OpenSettingsWindowOfTheFolderIsAskedToComeForward) {
  test_support::PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::string runtime = dir_ / "runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::string game = dir_ / "game";
  std::filesystem::create_directory(game);
  PlaceStandIn(game + "/Setup.exe");  // would record its start
  const test_support::Child settings = test_support::Spawn({SETTINGS_PROGRAM},
                                                           {{"DISPLAY", x.display()},
                                                            {"XDG_RUNTIME_DIR", runtime},
                                                            {"QUORVANEL_REGISTRY", dir_ / "registry.sqlite3"},
                                                            {"LP_NUM_THREADS", "1"}},
                                                           dir_ / "settings.out", game);
  const std::string id = x.WaitForWindow("Vasmir Settings");
  ASSERT_FALSE(id.empty()) << ReadFile(dir_ / "settings.out");
  const Window window = std::stoul(id);
  Display* display = XOpenDisplay(x.display().c_str());
  ASSERT_NE(display, nullptr);
  // Minimised, as far as Xvfb without a window manager goes.
  XUnmapWindow(display, window);
  XSync(display, False);
  auto viewable = [&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return attributes.map_state == IsViewable;
  };
  ASSERT_TRUE(test_support::WaitUntil([&] { return !viewable(); }, 10s));

  std::map<std::string, std::string> env = kHeadless;
  env["XDG_RUNTIME_DIR"] = runtime;
  EXPECT_EQ(Run({"settings"}, env, game), 0);
  EXPECT_TRUE(test_support::WaitUntil(viewable, 20s));
  EXPECT_FALSE(test_support::Exists(started_));
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Log(), "");
  XCloseDisplay(display);
  kill(settings.pid, SIGTERM);
  test_support::Wait(settings, 10s);
}

// Open settings windows are brought to the front instead; the old title
// first. The folder has no settings program: starting one would show the
// missing-program box on the display and the probe would not end.
TEST_F(ProgramStartTest, OpenSettingsWindowIsRestoredAndRaisedInstead) {
  test_support::PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Display* display = XOpenDisplay(x.display().c_str());
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  // An iconified window as a window manager leaves it: unmapped, WM_STATE iconic.
  auto iconified_window = [&](const std::string& title) {
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    const long iconic[2] = {3, 0};
    XChangeProperty(display, window, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(iconic), 2);
    return window;
  };
  auto viewable = [&](Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return attributes.map_state == IsViewable;
  };
  auto focused = [&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
  };
  const Window ours = iconified_window("Vasmir Settings");
  const Window old = iconified_window("Quorvanel Config");
  const Window other = XCreateSimpleWindow(display, root, 0, 0, 300, 300, 0, 0, 0);
  XMapWindow(display, other);
  XSync(display, False);

  const std::map<std::string, std::string> env = {{"DISPLAY", x.display()}};
  EXPECT_EQ(Run({"settings"}, env, dir_.path()), 0);
  XSync(display, False);
  EXPECT_TRUE(viewable(old));
  EXPECT_FALSE(viewable(ours));
  EXPECT_EQ(focused(), old);

  // With the old title gone, our settings program's window.
  XDestroyWindow(display, old);
  XSync(display, False);
  EXPECT_EQ(Run({"settings"}, env, dir_.path()), 0);
  XSync(display, False);
  EXPECT_TRUE(viewable(ours));
  EXPECT_EQ(focused(), ours);
  EXPECT_EQ(Log(), "");
  XCloseDisplay(display);
}

}  // namespace
