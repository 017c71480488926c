// Waiting on a condition with a deadline, for tests that watch another
// program or thread.
//
// Implements: WaitUntil(predicate, deadline) asks PREDICATE again every POLL
// until it holds or DEADLINE has passed, and says whether it held: the wait
// ends as soon as the condition does, and a loaded machine gets the whole
// deadline. It asks once more after the sleep that crosses the deadline, so
// a condition that comes true during that sleep is not missed.
//
// Does not implement: being woken by the condition (it polls); timing the
// code under test (a deadline is an upper bound, never a measurement).
//
//   ASSERT_TRUE(test_support::WaitUntil([&] { return Exists(log); }, 20s)) << "no log";
#pragma once

#include <chrono>
#include <thread>

namespace test_support {

template <typename Predicate>
bool WaitUntil(Predicate&& predicate, std::chrono::steady_clock::duration deadline,
               std::chrono::steady_clock::duration poll = std::chrono::milliseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace test_support
