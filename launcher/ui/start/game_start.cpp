// Starting the game client.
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
  if (!platform::shell_open::open_address(page, &error)) {
    WriteLogFlush("GAMESTART - the help page %s could not be opened: %s\n", page.c_str(), error.c_str());
  }
  return false;
}
