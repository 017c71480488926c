// Entry point of the settings program: loads the stored settings, opens the
// window and runs the form until the user saves, cancels or closes it.
// The command line is ignored; every file is relative to the current folder,
// which is expected to be the game folder.
#include <utility>

#include "settings/src/main/form.h"
#include "settings/src/settings/loader.h"
#include "settings/src/settings/saver.h"
#include "settings/src/support/frame_loop.h"
#include "settings/src/support/shell.h"
#include "settings/src/support/title.h"

int main() {
  using namespace settings::ui;
  AppState state;
  state.settings = settings::load_settings();  // before any window exists

  const std::string title = unscramble_text(TITLE_BLOCK, TITLE_KEY);
  ShellContext shell = init_shell(title, 400.0, 572.0);
  run_event_loop(std::move(shell), state, [](AppState& app, ImVec2 item_spacing, bool& run) {
    draw_settings_form(app, item_spacing, run, settings::save_settings);
  });
  return 0;
}
