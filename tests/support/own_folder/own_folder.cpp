// InOwnProgramFolder: re-runs the current test from a linked copy of the
// test program in a temporary folder.
#include "tests/support/own_folder/own_folder.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/temp_dir/temp_dir.h"

// Runs the current test a second time, in a child process whose executable lies in a fresh
// temporary folder. InOwnProgramFolder() places the program there, spawns it with a marker
// variable set, and turns its exit status into a failure or a skip; in the child the marker makes
// the same call return true at once. The other functions find the folder through /proc/self/exe,
// so in the child they work on the temporary one.
extern char** environ;

namespace test_support {
namespace {

constexpr const char* kChildVariable = "QUORVANEL_OWN_FOLDER_CHILD";
constexpr const char* kSkipFile = "own-folder-skipped.txt";

std::filesystem::path ProgramPath() { return std::filesystem::read_symlink("/proc/self/exe"); }

// GTEST_SKIP() returns from the function it stands in and so needs one that returns void;
// InOwnProgramFolder() returns bool.
void ReportSkipped(const std::string& why) { GTEST_SKIP() << why; }

}  // namespace

bool InOwnProgramFolder() {
  if (std::getenv(kChildVariable) != nullptr) return true;

  namespace fs = std::filesystem;
  const test_support::TempDir own_folder("qv-own");
  const fs::path folder = own_folder.path();
  const fs::path program = ProgramPath();
  const fs::path copy = folder / program.filename();
  std::error_code error;
  fs::create_hard_link(program, copy, error);
  // A hard link cannot cross file systems, for instance when the temporary folder is on another
  // one; the copy then stands in, and "error" takes on its result.
  if (error) fs::copy_file(program, copy, error);
  if (error) {
    ADD_FAILURE() << "cannot place the test program in " << folder << ": " << error.message();
    return false;
  }

  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(kChildVariable) + "=1");
  std::vector<char*> envp;
  // Pointers are collected once the vector is complete: while it grows, its strings may move and
  // earlier pointers would dangle.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = copy.string();
  char* argv[] = {path.data(), const_cast<char*>(filter.c_str()), nullptr};

  pid_t pid = 0;
  int status = 0;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0 ||
      ::waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "cannot run " << path;
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // A skipped test also exits with 0, so the skip file is looked for after a failure has been
    // ruled out.
    ADD_FAILURE() << "the test failed in its own folder " << folder << " (status " << status << ")";
  } else if (fs::exists(folder / kSkipFile)) {
    std::ifstream in(folder / kSkipFile);
    std::string why;
    std::getline(in, why);
    ReportSkipped(why);
  }
  return false;
}

std::string FileBesideProgram(const std::string& name) {
  return test_support::ReadFile(ProgramPath().parent_path() / name);
}

void MarkSkipped(const std::string& why) {
  std::ofstream(ProgramPath().parent_path() / kSkipFile) << why << "\n";
}

}  // namespace test_support
