/*
 * Rate-limits progress lines with one steady-clock deadline: the first comes no sooner than a
 * second after construction, and each printed line moves the deadline a second past itself.
 */
#include "tools/mkpatch/progress.h"

#include <cstdio>

namespace mkpatch {

namespace {
constexpr auto kInterval = std::chrono::seconds(1);
}

Progress::Progress(std::size_t total, bool enabled)
    : total_(total), enabled_(enabled), next_(std::chrono::steady_clock::now() + kInterval) {}

void Progress::step(std::size_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  next_ = now + kInterval;
  std::fprintf(stderr, "quorvanel-mkpatch: %zu of %zu files\n", done, total_);
}

}  // namespace mkpatch
