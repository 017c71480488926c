// Test fixture: an X server of the test's own and child programs run on it.
//
// Each test that drives windows with xdotool starts its own Xvfb, so tests
// running in parallel never see, focus or answer each other's windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// Finished or running child program started by Spawn.
struct Child {
  pid_t pid = -1;
  std::string output_path;   // standard output and error, when captured
};

// Starts ARGV (argv[0] is the program's path) with this process's
// environment changed by ENV: each entry sets a variable, an entry with an
// empty value removes it. Standard output and error go to OUTPUT_PATH when
// given. The child runs in the folder CWD when given.
Child Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& output_path = "", const std::string& cwd = "");
// Waits up to TIMEOUT for the child; its exit code, or -1 on time-out (the
// child is then killed) or when it died by a signal.
int Wait(const Child& child, std::chrono::milliseconds timeout);

class PrivateXServer {
 public:
  // Starts Xvfb with one screen of SCREEN (width x height x depth); display()
  // is empty when that failed.
  explicit PrivateXServer(const std::string& screen = "1024x768x24");
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  const std::string& display() const { return display_; }

  // Runs xdotool with ARGS on this display; its exit code.
  int Xdotool(const std::vector<std::string>& args,
              std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Ids of the visible windows titled exactly TITLE.
  std::vector<std::string> Windows(const std::string& title) const;
  // Waits for a visible window titled exactly TITLE other than EXCLUDE; its
  // id, or "" on time-out.
  std::string WaitForWindow(const std::string& title, const std::string& exclude = "",
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Focuses the window ID and types KEY (an xdotool key name).
  bool Press(const std::string& id, const std::string& key) const;
  // True once no window titled TITLE has the id ID (waits up to TIMEOUT).
  bool WaitUntilGone(const std::string& title, const std::string& id,
                     std::chrono::milliseconds timeout) const;
  // WaitForWindow, then Press until the window is gone; the window's id, or
  // "" when there was none or it would not go.
  std::string AnswerWindow(const std::string& title, const std::string& key,
                           const std::string& exclude = "") const;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace test_support
