// Entry point of the settings program: loads the stored settings, opens the
// window and runs the form until the user saves, cancels or closes it.
// The command line is ignored, but for "--help", "-h" or "--version" on its
// own, which print and end before anything is loaded; every file is
// relative to the current folder, which is expected to be the game folder.
// While another settings program runs for the same folder, a start only
// brings its window forward.
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "quorvanel_version.h"
#include "settings/src/main/form.h"
#include "settings/src/settings/loader.h"
#include "settings/src/settings/saver.h"
#include "settings/src/support/frame_loop.h"
#include "settings/src/support/shell.h"
#include "settings/src/support/single_instance.h"
#include "settings/src/support/title.h"

namespace {

constexpr const char* kUsage = R"(Usage: quorvanel_settings [--help | --version]

The game's settings window (installed in the game folder as "Setup.exe", which
the launcher's OPTION button starts): screen, effects, sound, screenshots and
frame-rate cap. Start it in the game folder: it reads and saves the registry
store (the file QUORVANEL_REGISTRY names, else
$XDG_DATA_HOME/quorvanel/registry.sqlite3), "vasmir.toml" and the UI
definition files there. Any other arguments are ignored.
)";

// True when the only argument asked for the usage or the version, which is
// then printed.
bool AnsweredOption(int argc, char** argv) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, stdout);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::puts("quorvanel_settings " QUORVANEL_VERSION);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnsweredOption(argc, argv)) return 0;
  // One window per game folder: a second start brings the open one forward.
  settings::instance::FolderClaim claim(".");
  if (!claim.held()) {
    // The holder may still be opening its door.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!settings::instance::AskToComeForward(".") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  using namespace settings::ui;
  AppState state;
  state.settings = settings::load_settings();  // before any window exists

  const std::string title = unscramble_text(TITLE_BLOCK, TITLE_KEY);
  ShellContext shell = init_shell(title, 400.0, 572.0);
  run_event_loop(
      std::move(shell), state,
      [](AppState& app, ImVec2 item_spacing, bool& run) {
        draw_settings_form(app, item_spacing, run, settings::save_settings);
      },
      [&claim] {
        if (claim.ComeForwardAsked()) bring_to_front();
      });
  return 0;
}
