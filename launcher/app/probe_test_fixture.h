// Test fixture: a temporary folder into which copies of launcher_app_probe
// are placed and run, so each writes its own update.log there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/temp_dir/temp_dir.h"

class ProbeTest : public ::testing::Test {
 protected:
  // Copies the probe to DIR_/RELATIVE and runs it with ARGS; its exit code.
  int RunProbe(const std::string& relative, const std::vector<std::string>& args) {
    const std::filesystem::path program = dir_ / relative;
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(LAUNCHER_APP_PROBE, program,
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string Read(const std::filesystem::path& path) { return test_support::ReadFile(path); }

  std::string Log() const { return Read(dir_ / "update.log"); }

  test_support::TempDir folder_{"launcher_app_test"};
  std::filesystem::path dir_{folder_.path()};
};

// A time stamp and its blank, as a regular expression.
inline const std::string kStamp = "[0-9]{8}-[0-9]{2}:[0-9]{2}:[0-9]{2} ";
