// The launcher's application object. Exactly one exists, constructed before
// main (static construction), so the update log is open and has its start
// lines before anything else runs.
//
// main() hands it the arguments that follow the program name and calls
// InitInstance with the main window, which decides the role of the process
// and, in the dummy process, runs that window. The process ends when
// InitInstance returns.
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

  // Runs the main window modally with the launcher's folder (no trailing
  // separator) and the arguments for the game client, and returns when it
  // closes.
  using MainWindow = void (*)(const char* launcher_dir, const char* args);

  // Always false: there is no message loop to run after it.
  bool InitInstance(MainWindow run_main_window);

  const char* m_lpCmdLine = "";   // the arguments after the program name
  cLauncherProcess m_Process;
};

// The one application object, defined by the launcher program (main.cpp).
extern CLauncherApp theApp;
