// Test helper: the game and settings starts as the window runs them, with the
// update log beside this program.
//
//   program_start_probe game [ARGUMENTS]   StartGameClient; exit code 0 when
//                                          the client started, 1 when not
//   program_start_probe settings           StartSettingsProgram, then the main
//                                          loop until the program it started
//                                          ended; exit code 0
// Boxes have no owner window; with no display they go to standard error.
#include <glib.h>

#include <cstring>

#include "launcher/app/update_log.h"
#include "launcher/ui/start/program_start.h"

int main(int argc, char** argv) {
  if (argc < 2 || !OpenUpdateLog()) return 2;
  if (std::strcmp(argv[1], "game") == 0 && argc <= 3) {
    return StartGameClient(argc == 3 ? argv[2] : "", nullptr) ? 0 : 1;
  }
  if (std::strcmp(argv[1], "settings") == 0 && argc == 2) {
    StartSettingsProgram(nullptr);
    while (SettingsProgramsRunning() > 0) g_main_context_iteration(nullptr, TRUE);
    return 0;
  }
  return 2;
}
