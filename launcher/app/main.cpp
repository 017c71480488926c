// The launcher program.
#include "launcher/app/launcher_app.h"
#include "launcher/app/version_url.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/ui/dialog/main_dialog.h"
#include "platform/process/process.h"
#include "quorvanel_version.h"

namespace {

constexpr const char* kUsage = R"(Usage: launcher [ARGUMENT...]

Keeps the game client in this folder current from the operator's patch
servers, shows the operator's notices and starts the game ("Quorvanel.bin")
or its settings ("Setup.exe"). The arguments are handed to the game client
as they stand; only "--help" or "-h" on its own prints this text instead,
and "--version" on its own the launcher's version.
The launcher writes "update.log" beside itself.

Environment:
  QUORVANEL_VERSION_URL  the patch server's version address, instead of
                         %s
  QUORVANEL_REGISTRY     the registry store file, instead of
                         $XDG_DATA_HOME/quorvanel/registry.sqlite3
  QUORVANEL_CA_FILE      a PEM file of the certificate authorities trusted
                         for HTTPS, instead of the system's
)";

// Runs before the application object below is constructed (constructor
// priority 101 comes before every ordinary static object; glibc hands
// these functions the program's arguments), so that asking for help or the
// version neither truncates nor writes the update log.
__attribute__((constructor(101))) void AnswerHelp(int argc, char** argv, char**) {
  if (argc != 2) return;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::printf(kUsage, g_szBuiltInVersionUrl);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::puts("launcher " QUORVANEL_VERSION);
  } else {
    return;
  }
  std::fflush(stdout);
  ::_exit(0);
}

}  // namespace

// Constructed before main: opens the update log and writes its start lines.
CLauncherApp theApp;

int main(int argc, char** argv) {
  // Before GTK starts: the Wayland app id and the X11 class come from it, and
  // the desktop entry's StartupWMClass names it, for both stages ("launcher"
  // and its copy "launcher.dmy").
  g_set_prgname("quorvanel-launcher");
  // The arguments after the program's own name, as Windows hands them over.
  const std::string arguments = platform::process::join_command_line({argv + 1, argv + argc});
  theApp.m_lpCmdLine = arguments.c_str();
  theApp.InitInstance(&RunMainDialog);
  return 0;
}
