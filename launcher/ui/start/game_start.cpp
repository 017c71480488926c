// Starting the game client.
#include <gtk/gtk.h>

#include <string>

#include "launcher/app/process_functions.h"
#include "launcher/app/update_log.h"
#include "launcher/ui/start/program_start.h"
#include "platform/msgbox/msgbox.h"
#include "platform/shell_open/shell_open.h"

namespace {

constexpr const char* kGameClient = "Quorvanel.bin";
constexpr const char* kCaption = "Vasmir Launcher";
constexpr const char* kStartFailed =
    "The client process failed to start.\n"
    "Please add an exception to your antivirus software\n"
    "(usually Windows Defender), click \"Check Files\", and try again.";

}  // namespace

bool StartGameClient(const char* args, GtkWindow* owner) {
  // RunProcess logs each step, the failure included.
  if (RunProcess(kGameClient, args != nullptr ? args : "")) return true;

  platform::msgbox::show(kCaption, kStartFailed, platform::msgbox::Buttons::kOk,
                         platform::msgbox::Icon::kWarning, owner);
  // Only after the box is closed.
  const std::string page = HelpPageUrl();
  std::string error;
  // The display's launch context, so that the browser comes in front of our
  // window (a startup id on X11, an activation token on Wayland).
  GdkDisplay* display = gdk_display_get_default();
  GdkAppLaunchContext* context = display != nullptr ? gdk_display_get_app_launch_context(display) : nullptr;
  if (context != nullptr) gdk_app_launch_context_set_timestamp(context, gtk_get_current_event_time());
  if (!platform::shell_open::open_address(page, &error,
                                          context != nullptr ? G_APP_LAUNCH_CONTEXT(context) : nullptr)) {
    WriteLogFlush("GAMESTART - the help page %s could not be opened: %s\n", page.c_str(), error.c_str());
  }
  if (context != nullptr) g_object_unref(context);
  return false;
}
