// "N of M files" lines on standard error, at most one a second, so that a
// long run shows it is alive without flooding a log.
#pragma once

#include <chrono>
#include <cstddef>

namespace mkpatch {

class Progress {
 public:
  Progress(std::size_t total, bool enabled);
  void step(std::size_t done);

 private:
  std::size_t total_;
  bool enabled_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace mkpatch
