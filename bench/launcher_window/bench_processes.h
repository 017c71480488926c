// Processes for the launcher window's benchmarks.
//
// Implements: Start (a program with variables added to this environment, in
// a folder, its output to a file), the process tree below a process, the
// process running a program of a folder (the launcher's dummy, which its
// first stage started and left), ending a tree, and the median.
//
// Does not implement: waiting for what a program shows or writes (each
// benchmark watches its own signs).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace bench_window {

// Starts ARGV in CWD with ENV added to this process's environment and its
// standard output and error appended to OUTPUT; its process id.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
            const std::string& output);
// The exit status of a program run to its end with Start, 128 + signal when
// killed.
int RunToEnd(const std::vector<std::string>& argv, const std::string& cwd, const std::string& output);
// ROOT and all its descendants.
std::vector<pid_t> Tree(pid_t root);
// A running process whose program lies in FOLDER, or -1.
pid_t RunningFrom(const std::filesystem::path& folder);
// Kills ROOT and its descendants (SIGKILL) and reaps what are our children.
void EndTree(pid_t root);
double Median(std::vector<double> values);

}  // namespace bench_window
