#include "tests/support/private_xserver/private_xserver.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test_support {

Child Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& output_path, const std::string& cwd) {
  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (env.count(text.substr(0, text.find('='))) == 0) environment.push_back(text);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) environment.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  Child child;
  child.output_path = output_path;
  child.pid = fork();
  if (child.pid != 0) return child;
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  if (!output_path.empty()) {
    const int fd = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
  }
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

int Wait(const Child& child, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PrivateXServer::PrivateXServer(const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const pid_t test_process = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // Nothing of the test's own streams: a pipe reading the test's output
    // would otherwise stay open as long as a left-behind server lives.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    // A test that dies (a crash, a time-out kill) takes its server with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != test_process) _exit(127);
    // -noreset: by default the server resets when its last client leaves,
    // and a program connecting during that reset is refused.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes its display number once it accepts clients.
  char number[32] = {};
  std::size_t got = 0;
  while (got + 1 < sizeof number) {
    const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (number[got - 1] == '\n') break;
  }
  close(fds[0]);
  if (got > 1 && number[got - 1] == '\n') {
    number[got - 1] = '\0';
    display_ = std::string(":") + number;
  }
}

PrivateXServer::~PrivateXServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

int PrivateXServer::Xdotool(const std::vector<std::string>& args,
                            std::chrono::milliseconds timeout) const {
  std::vector<std::string> argv = {"/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Wait(Spawn(argv, {{"DISPLAY", display_}}), timeout);
}

std::vector<std::string> PrivateXServer::Windows(const std::string& title) const {
  const std::string output = "/tmp/private_xserver." + std::to_string(getpid()) + ".ids";
  const Child child = Spawn({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                            {{"DISPLAY", display_}}, output);
  Wait(child, std::chrono::seconds(10));
  std::vector<std::string> ids;
  std::ifstream in(output);
  for (std::string id; std::getline(in, id);) {
    if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) ids.push_back(id);
  }
  unlink(output.c_str());
  return ids;
}

std::string PrivateXServer::WaitForWindow(const std::string& title, const std::string& exclude,
                                          std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& id : Windows(title)) {
      if (id != exclude) return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

bool PrivateXServer::Press(const std::string& id, const std::string& key) const {
  // The key goes in a second call to whatever has the focus: chained to the
  // window, xdotool would address the key release to a box already gone.
  return Xdotool({"windowfocus", "--sync", id}) == 0 && Xdotool({"key", key}) == 0;
}

bool PrivateXServer::WaitUntilGone(const std::string& title, const std::string& id,
                                   std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const std::vector<std::string> ids = Windows(title);
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string PrivateXServer::AnswerWindow(const std::string& title, const std::string& key,
                                         const std::string& exclude) const {
  const std::string id = WaitForWindow(title, exclude);
  if (id.empty()) return "";
  // A box that is mapped may not take keys yet: a key sent too early is lost
  // and the box stays. Press again until it is gone.
  for (int attempt = 0; attempt < 5; ++attempt) {
    Press(id, key);
    if (WaitUntilGone(title, id, std::chrono::milliseconds(1500))) return id;
  }
  return "";
}

}  // namespace test_support
