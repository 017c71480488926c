// The benchmarks' process helpers.
#include "bench/launcher_window/bench_processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

// Starts programs with fork and execve and finds running ones again through /proc. RunToEnd waits
// for what Start began, while EndTree kills the processes that Tree collects from the parent map.
// Nothing is remembered between calls: each lookup reads /proc anew, so its result is a snapshot
// that may already be out of date.
extern char** environ;

namespace bench_window {

namespace fs = std::filesystem;

pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
            const std::string& output) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> envp, args;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);  // nothing buffered here is written twice
  const pid_t pid = fork();
  if (pid == 0) {
    // The folder changes first, so a relative output or program path is resolved inside cwd. _exit
    // leaves without running the parent's exit handlers in the child.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (std::freopen(output.c_str(), "a", stdout) == nullptr ||
        std::freopen(output.c_str(), "a", stderr) == nullptr) {
      _exit(126);
    }
    // execve returns only on failure and does not search PATH, so argv[0] must be a path.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

int RunToEnd(const std::vector<std::string>& argv, const std::string& cwd, const std::string& output) {
  const pid_t pid = Start(argv, {}, cwd, output);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A program killed by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

// The parent of every process.
std::map<pid_t, pid_t> Parents() {
  std::map<pid_t, pid_t> parents;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    // A process that ended since the listing yields no lines and so gets no entry.
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("PPid:", 0) == 0) parents[std::stoi(pid)] = std::stoi(line.substr(5));
    }
  }
  return parents;
}

}  // namespace

std::vector<pid_t> Tree(pid_t root) {
  const std::map<pid_t, pid_t> parents = Parents();
  std::vector<pid_t> tree = {root};
  // The list grows while it is walked, so children added here are searched for their own children
  // in turn. An index stays valid when push_back moves the storage.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

pid_t RunningFrom(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Links that cannot be read, such as those of kernel threads, set the error and are passed
    // over.
    const fs::path program = fs::read_symlink(entry.path() / "exe", error);
    if (!error && program.parent_path() == folder) return std::stoi(name);
  }
  return -1;
}

void EndTree(pid_t root) {
  // This also stops the -1 of RunningFrom, which kill would take as every process it may signal.
  if (root <= 0) return;
  // The whole tree is listed before the first kill, because orphans get a new parent and could no
  // longer be found.
  for (pid_t pid : Tree(root)) ::kill(pid, SIGKILL);
  // This reaps any child that has already ended, not just those of this tree, and does not wait
  // for the rest.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // 3, 1, 2 gives 2; 4, 1, 3, 2 gives 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench_window
