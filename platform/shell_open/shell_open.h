// Opening an address with the desktop's default program for it.
//
// Implements: ShellExecute of an address with the default verb: the program
// that the user's desktop settings (mimeapps.list, the .desktop files of the
// XDG folders) give for the address's scheme, through GIO, started without
// waiting for it.
//
// Does not implement: verbs other than opening, files or folders, working
// folders, show modes, owner windows (a launch context stands in for them). The address is handed over as
// given: callers decide which addresses may be opened.
#pragma once

#include <string>

typedef struct _GAppLaunchContext GAppLaunchContext;

namespace platform::shell_open {

// Starts the default handler of ADDRESS's scheme with ADDRESS. False when
// no handler is set or it cannot be started; ERROR_TEXT, when given, then
// says why.
// CONTEXT, when given, is the display's launch context: the handler then
// gets a startup id (X11) or an activation token (Wayland), with which the
// desktop brings its window to the front.
bool open_address(const std::string& address, std::string* error_text = nullptr,
                  GAppLaunchContext* context = nullptr);

}  // namespace platform::shell_open
