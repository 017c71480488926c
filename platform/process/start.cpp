// Starting programs without waiting, and collecting them when they end.
//
// A started program runs in its own session (it survives the launcher's
// terminal and process group), inherits no descriptor beyond 0-2, starts
// with no blocked signals and every signal at its default action, and
// inherits the environment and current folder. Only children started here
// are collected, so children that other code waits for (such as a browser
// engine's helper processes) are left to it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process/process.h"

extern char** environ;

namespace platform::process {

namespace {

std::mutex g_started_mutex;
std::vector<pid_t> g_started;  // children not yet collected

void remember(pid_t pid) {
  std::lock_guard<std::mutex> lock(g_started_mutex);
  g_started.push_back(pid);
}

std::string system_text(int err) {
  char buffer[256];
  return strerror_r(err, buffer, sizeof buffer);  // the GNU form returns the text
}

bool report(std::string* error_text, std::string text) {
  if (error_text != nullptr) *error_text = std::move(text);
  return false;
}

// posix_spawn with the detaching attributes; returns its error number.
int spawn_detached(pid_t* pid, const std::string& program, std::vector<std::string>& words) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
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
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  int rc = posix_spawn(pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace

bool start(std::string_view command_line, std::string* error_text) {
  reap_children();
  std::vector<std::string> words = split_command_line(command_line);
  if (words.empty()) return report(error_text, "The command line names no program.");

  const std::string program = find_program(words[0]);
  if (program.empty()) return report(error_text, "The program \"" + words[0] + "\" was not found or cannot be run.");

  pid_t pid = 0;
  if (int rc = spawn_detached(&pid, program, words); rc != 0) {
    return report(error_text, "The program \"" + program + "\" could not be started: " + system_text(rc) + ".");
  }
  remember(pid);
  return true;
}

void reap_children() {
  std::lock_guard<std::mutex> lock(g_started_mutex);
  std::erase_if(g_started, [](pid_t pid) {
    pid_t result = ::waitpid(pid, nullptr, WNOHANG);
    return result == pid || (result < 0 && errno == ECHILD);
  });
}

}  // namespace platform::process
