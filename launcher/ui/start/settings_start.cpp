// Bringing the settings window to the front, or starting the settings program.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/app/update_log.h"
#include "launcher/ui/start/program_start.h"
#include "platform/files/files.h"
#include "platform/msgbox/msgbox.h"
#include "platform/process/process.h"
#include "platform/x11_windows/x11_windows.h"
#include "settings/src/support/title.h"

namespace {

constexpr const char* kSettingsProgram = "Setup.exe";
// The title the game's settings program had; ours has its own (below).
constexpr const char* kSettingsWindowTitle = "Quorvanel Config";
constexpr const char* kSettingsMissing = "환경 설정 프로그램이 없습니다. 게임을 다시 설치해 주십시오.";

// The box has no caption of its own: it shows the application's name, the
// launcher program's base name without its extension (so the dummy
// "launcher.dmy" shows "launcher").
std::string ApplicationName() { return platform::files::split_path(platform::files::module_path()).fname; }

void ReportMissing(GtkWindow* owner, const std::string& why) {
  WriteLogFlush("OPTION - StartSettingsProgram() - %s\n", why.c_str());
  platform::msgbox::show(ApplicationName(), kSettingsMissing, platform::msgbox::Buttons::kOk,
                         platform::msgbox::Icon::kNone, owner);
}

// The settings window when one is open: the old title first, then ours.
bool RaiseSettingsWindow() {
  const platform::x11_windows::Desktop desktop;
  if (!desktop.connected()) return false;
  const std::vector<std::string> titles = {
      kSettingsWindowTitle,
      settings::ui::unscramble_text(settings::ui::TITLE_BLOCK, settings::ui::TITLE_KEY)};
  for (const std::string& title : titles) {
    const platform::x11_windows::WindowId window = desktop.find_top_level(title);
    if (window == 0) continue;
    if (desktop.is_iconic(window)) desktop.restore(window);
    desktop.activate(window);
    return true;
  }
  return false;
}

bool CurrentFolder(std::string* folder) {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return false;
    buffer.resize(buffer.size() * 2);
  }
  *folder = buffer.data();
  return true;
}

}  // namespace

bool BuildSettingsCommandLine(std::string_view folder, char (&out)[kSettingsCommandLineSize],
                              std::string* why) {
  out[0] = '\0';
  if (folder.find('"') != std::string_view::npos) {
    *why = "the current folder's name holds a quote, which cannot be quoted on the command line";
    return false;
  }
  std::string line = "\"";
  // Rebuilt part by part, but an absolute folder keeps its leading separator:
  // without it the line would name a folder below the current one.
  if (!folder.empty() && (folder.front() == '/' || folder.front() == '\\')) line += '/';
  for (std::size_t at = 0; at < folder.size();) {
    std::size_t end = folder.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = folder.size();
    if (end > at) {
      line.append(folder.substr(at, end - at));
      line += '/';
    }
    at = end + 1;
  }
  line += kSettingsProgram;
  line += '"';
  if (line.size() >= sizeof out) {
    *why = "the command line " + line + " of " + std::to_string(line.size()) + " bytes is longer than " +
           std::to_string(sizeof out - 1);
    return false;
  }
  std::memcpy(out, line.c_str(), line.size() + 1);
  return true;
}

void StartSettingsProgram(GtkWindow* owner) {
  if (RaiseSettingsWindow()) return;

  std::string folder;
  if (!CurrentFolder(&folder)) {
    const int error = errno;
    ReportMissing(owner, std::string("the current folder cannot be read: ") + std::strerror(error));
    return;
  }
  char command_line[kSettingsCommandLineSize];
  std::string why;
  if (!BuildSettingsCommandLine(folder, command_line, &why)) {
    ReportMissing(owner, why);
    return;
  }
  if (!platform::process::start(command_line, &why)) ReportMissing(owner, why);
}
