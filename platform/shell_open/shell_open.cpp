// The default handler through GIO.
#include "platform/shell_open/shell_open.h"

#include <gio/gio.h>

namespace platform::shell_open {

bool open_address(const std::string& address, std::string* error_text, GAppLaunchContext* context) {
  GError* error = nullptr;
  // Without a launch context the handler inherits our environment and is
  // told nothing about the screen or the user's action.
  if (g_app_info_launch_default_for_uri(address.c_str(), context, &error)) return true;
  if (error_text != nullptr) {
    *error_text = error != nullptr ? error->message : "no program opens this address";
  }
  g_clear_error(&error);
  return false;
}

}  // namespace platform::shell_open
