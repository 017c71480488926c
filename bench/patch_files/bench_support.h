// Shared pieces of the patch client's whole-run comparisons: a scratch
// folder, a wall-clock timer and the best of a few runs.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir/temp_dir.h"

namespace patch_bench {

// A scratch folder, removed at the end. The benchmarks change into it, so the
// current directory leaves it first.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* tag) : folder_(tag) {}
  ~ScratchFolder() {
    std::error_code ignored;  // "/" always exists; the removal follows either way
    std::filesystem::current_path("/", ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  test_support::TempDir folder_;
  std::filesystem::path path_{folder_.path()};
};

// Seconds of the fastest of RUNS calls of WORK.
inline double BestSeconds(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

inline void RunShell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

inline void PrintRatio(const char* what, double ours, const char* other_name, double other, double limit) {
  const double ratio = ours / other;
  std::printf("%s: %.3f s, %s: %.3f s, ratio %.2f (aim: at most %.2f) %s\n", what, ours, other_name, other, ratio,
              limit, ratio <= limit ? "ok" : "OVER");
}

}  // namespace patch_bench
