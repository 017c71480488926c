// Loading the notice browser module that the launcher carries inside itself.
//
// Implements: LoadBrowserModule, which puts the module's bytes (built from
// browser_module.cpp and embedded into the program at build time) into an
// anonymous memory file, or a temporary file when that cannot be loaded from,
// loads it with dlopen and returns its table. The module brings WebKitGTK
// with it: its libraries bind all their symbols when they load, which takes
// longer than the whole window takes to show, so the window loads it only
// once its first frame is on the screen, and the launcher's first stage (and
// any process that never shows the browser) never loads it at all. The
// program stays one file.
//
// Does not implement: unloading (the module stays until the process ends).
#pragma once

#include <string>

#include "launcher/ui/dialog/browser_module_api.h"

// The module's table, loading it on the first call; null, with WHY, when it
// cannot be loaded. Window thread only.
const BrowserModuleApi* LoadBrowserModule(std::string* why);
