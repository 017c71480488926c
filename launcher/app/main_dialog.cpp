// The main window's entry point for the dummy process.
#include "launcher/app/launcher_app.h"

// The main window does not exist yet: the dummy process ends right after its
// start lines. The window replaces this definition.
void RunMainDialog(const char* /*launcher_dir*/) {}
