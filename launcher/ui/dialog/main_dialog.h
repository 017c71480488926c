// The launcher's main window as the program's start-up runs it.
//
// Implements: RunMainDialog, which main() hands to CLauncherApp::InitInstance:
// GTK's start (the no-display box when there is no display), the dialog on
// its GTK window, modal until it closes, and the end of the process while a
// worker still runs.
//
// Does not implement: the dialog itself (launcher_dlg.h) or the window
// (gtk_dialog_window.h).
#pragma once

// Runs the main window modally with the launcher's folder LAUNCHER_DIR (no
// trailing separator) and the game client's arguments ARGS; returns when it
// closes.
void RunMainDialog(const char* launcher_dir, const char* args);
