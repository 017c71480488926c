// The launcher's application object. Exactly one exists, constructed before
// main (static construction), so the update log is open and has its start
// lines before anything else runs.
//
// main() hands it the arguments that follow the program name and calls
// InitInstance, which decides the role of the process and, in the dummy
// process, runs the main window. The process ends when InitInstance returns.
//
// For tests only: QUORVANEL_TEST_DUMMY_WAIT_MS makes the dummy process wait
// that many milliseconds (at most ten minutes) before its window.
#pragma once

#include "launcher/app/launcher_process.h"

class CLauncherApp {
 public:
  CLauncherApp();
  ~CLauncherApp();
  CLauncherApp(const CLauncherApp&) = delete;
  CLauncherApp& operator=(const CLauncherApp&) = delete;

  // Always false: there is no message loop to run after it.
  bool InitInstance();

  const char* m_lpCmdLine = "";   // the arguments after the program name
  cLauncherProcess m_Process;
};

// The one application object, defined by the launcher program (main.cpp).
extern CLauncherApp theApp;

// Runs the main window modally with the launcher's folder (no trailing
// separator) and returns when it closes. Defined with the window.
void RunMainDialog(const char* launcher_dir);
