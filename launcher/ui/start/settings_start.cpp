// Bringing the settings window to the front, or starting the settings program.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/app/update_log.h"
#include "launcher/ui/start/program_start.h"
#include "platform/files/files.h"
#include "platform/msgbox/msgbox.h"
#include "platform/process/process.h"
#include "platform/x11_windows/x11_windows.h"
#include "settings/src/support/single_instance.h"
#include "settings/src/support/title.h"

extern char** environ;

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

// The time of the click that asked for the settings window, in the X
// server's clock; 0 when the launcher's window is not on that server (on
// Wayland its events count in another clock).
unsigned long ClickTime() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) return gtk_get_current_event_time();
#endif
  return 0;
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
    desktop.activate(window, ClickTime());
    return true;
  }
  return false;
}

// A settings program that ends this soon after its start, and not with
// status 0, could not open its window: for the player it is missing.
constexpr auto kEndedAtOnce = std::chrono::seconds(10);
// What of its standard error goes into the log.
constexpr std::size_t kOutputKept = 2048;

// A started settings program until it ends: the launcher collects it then,
// so it never stays a zombie.
struct StartedSettings {
  GtkWindow* owner;  // cleared when the window goes
  std::string program;
  int output;  // its standard error, a memory file
  std::chrono::steady_clock::time_point started;
};
int g_watched = 0;

std::string EndText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// The start of what the program wrote to its standard error, its lines
// separated by " / ".
std::string OutputOf(int fd) {
  std::string text(kOutputKept, '\0');
  const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  std::string line;
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      line += " / ";
    } else {
      line += c;
    }
  }
  return line.empty() ? "nothing on standard error" : line;
}

void OnSettingsEnded(GPid pid, gint status, gpointer data) {
  const std::unique_ptr<StartedSettings> started(static_cast<StartedSettings*>(data));
  g_spawn_close_pid(pid);
  const bool ended_at_once = std::chrono::steady_clock::now() - started->started < kEndedAtOnce;
  if (ended_at_once && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    ReportMissing(started->owner, "the settings program \"" + started->program + "\" ended at once (" +
                                      EndText(status) + "): " + OutputOf(started->output));
  }
  if (started->owner != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(started->owner), reinterpret_cast<gpointer*>(&started->owner));
  }
  ::close(started->output);
  --g_watched;
}

// CreateProcess of COMMAND_LINE as platform::process::start does it (own
// session, no descriptor beyond 0-2, default signals), but with standard
// error into a memory file and the end watched from the main loop.
bool StartWatched(const char* command_line, GtkWindow* owner, std::string* why) {
  std::vector<std::string> words = platform::process::split_command_line(command_line);
  if (words.empty()) {
    *why = "The command line names no program.";
    return false;
  }
  const std::string program = platform::process::find_program(words[0]);
  if (program.empty()) {
    *why = "The program \"" + words[0] + "\" was not found or cannot be run.";
    return false;
  }
  const int output = ::memfd_create("settings-stderr", MFD_CLOEXEC);
  if (output < 0) {
    *why = std::string("no memory file for its output: ") + std::strerror(errno);
    return false;
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::close(output);
    *why = "The program \"" + program + "\" could not be started: " + std::strerror(rc) + ".";
    return false;
  }
  auto* started = new StartedSettings{owner, program, output, std::chrono::steady_clock::now()};
  if (owner != nullptr)
    g_object_add_weak_pointer(G_OBJECT(owner), reinterpret_cast<gpointer*>(&started->owner));
  ++g_watched;
  g_child_watch_add(pid, OnSettingsEnded, started);
  return true;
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

int SettingsProgramsRunning() { return g_watched; }

void StartSettingsProgram(GtkWindow* owner) {
  if (RaiseSettingsWindow()) return;

  std::string folder;
  if (!CurrentFolder(&folder)) {
    const int error = errno;
    ReportMissing(owner, std::string("the current folder cannot be read: ") + std::strerror(error));
    return;
  }
  // A settings window that no title search finds (on Wayland) answers at
  // its folder's door.
  if (settings::instance::AskToComeForward(folder)) return;
  char command_line[kSettingsCommandLineSize];
  std::string why;
  if (!BuildSettingsCommandLine(folder, command_line, &why)) {
    ReportMissing(owner, why);
    return;
  }
  if (!StartWatched(command_line, owner, &why)) ReportMissing(owner, why);
}
