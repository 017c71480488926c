// Starting the game client and the settings program from the main window.
//
// Implements: the game start (the client "Quorvanel.bin" with the
// launcher's arguments; when it cannot start, the warning box and then the
// help page in the desktop's default browser), the help page's address (the
// operator's site, a build option that QUORVANEL_HELP_SITE overrides, and the
// fixed path), and the settings start (an open settings window brought to
// the front, else "Setup.exe" of the current folder, else the
// missing-program box).
//
// Does not implement: the update state check and ending the dialog (the
// dialog does both), waiting for the game client.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;

// RunProcess of "Quorvanel.bin" with ARGS; on failure the warning box (caption "Vasmir Launcher") owned by
// OWNER, then the help page through the desktop's default handler. Returns whether the client started. The
// caller checks the update state and ends the dialog.
bool StartGameClient(const char* args, GtkWindow* owner);

// Raises an open settings window ("Quorvanel Config", then our settings program's own title, with the
// click's time; then the settings program of the current folder asked at its door, whatever window system
// it draws on) or starts "Setup.exe" from the current folder; the missing-program box owned by OWNER on
// failure, also when the program ends at once without status 0 (it could not open its window; the log
// has what it wrote to standard error). The main loop collects the program when it ends.
void StartSettingsProgram(GtkWindow* owner);

// Settings programs started above that have not ended yet.
int SettingsProgramsRunning();

// The operator's site (the build option, or QUORVANEL_HELP_SITE when that is an http or https address; one
// that is not is logged and ignored) + "/errors/failed-process-start".
std::string HelpPageUrl();

// The settings program's command line holds at most 259 bytes and its NUL.
inline constexpr std::size_t kSettingsCommandLineSize = 260;

// The settings program's command line for the current folder FOLDER: a quote, the folder rebuilt from its
// parts (runs of separators count as one, an absolute folder stays absolute), "Setup.exe", a quote; e.g.
// "/home/p/game" gives "\"/home/p/game/Setup.exe\"" and "/" gives "\"/Setup.exe\"". False, with WHY, when
// the line does not fit its buffer or the folder holds a quote (which would end the quoted path early).
bool BuildSettingsCommandLine(std::string_view folder, char (&out)[kSettingsCommandLineSize],
                              std::string* why);
