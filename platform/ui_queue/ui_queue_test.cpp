// Queue: order across kinds and threads, one wake-up per batch, and a close
// that releases every waiting caller.
#include "platform/ui_queue/ui_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace platform::ui_queue {
namespace {

using namespace std::chrono_literals;

// Drains on the test thread until DONE holds or 20 s pass.
template <typename Done>
bool DrainUntil(Queue& queue, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    queue.Drain();
    std::this_thread::yield();
  }
  return true;
}

// Waits until COUNT calls wait in the queue.
bool WaitForQueued(const Queue& queue, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (queue.queued() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(UiQueueTest, KeepsCallOrderAcrossPostAndInvokeAndWakesOncePerBatch) {
  std::atomic<int> wakes{0};
  Queue queue([&] { ++wakes; });
  std::vector<int> order;  // UI thread only

  queue.Post([&] { order.push_back(1); });
  queue.Post([&] { order.push_back(2); });
  std::atomic<bool> invoked{false};
  std::thread worker([&] {
    EXPECT_TRUE(queue.Invoke([&] {
      EXPECT_TRUE(queue.OnUiThread());
      order.push_back(3);
    }));
    invoked = true;
  });
  // The invoke is queued behind the two posts; all three wait for one drain.
  ASSERT_TRUE(DrainUntil(queue, [&] { return invoked.load(); }));
  worker.join();
  queue.Post([&] { order.push_back(4); });
  queue.Post([&] { order.push_back(5); });
  EXPECT_EQ(queue.Drain(), 2u);

  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_GE(wakes.load(), 2);
  EXPECT_LE(wakes.load(), 3);  // the worker's invoke may have found the queue drained
}

TEST(UiQueueTest, EachThreadsCallsArriveInItsOrder) {
  Queue queue([] {});
  constexpr int kThreads = 4;
  constexpr int kCalls = 20000;
  std::vector<std::vector<int>> seen(kThreads);  // UI thread only
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        if (i % 1000 == 999) {
          queue.Invoke([&seen, t, i] { seen[t].push_back(i); });
        } else {
          queue.Post([&seen, t, i] { seen[t].push_back(i); });
        }
      }
      ++finished;
    });
  }
  ASSERT_TRUE(DrainUntil(queue, [&] { return finished.load() == kThreads; }));
  for (std::thread& worker : workers) worker.join();
  queue.Drain();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST(UiQueueTest, CloseReleasesWaitingInvokersWithoutRunningTheirCalls) {
  Queue queue([] {});
  std::atomic<int> ran{0};
  std::atomic<int> released{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back([&] {
      int local = 0;  // a call referring to the caller's locals
      if (!queue.Invoke([&] { local = 1; ++ran; })) ++released;
      EXPECT_EQ(local, 0);
    });
  }
  queue.Post([&] { ++ran; });
  ASSERT_TRUE(WaitForQueued(queue, 4));
  queue.Close();
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_EQ(ran.load(), 0);

  // Later calls are refused at once, from any thread.
  EXPECT_FALSE(queue.Post([&] { ++ran; }));
  std::thread late([&] { EXPECT_FALSE(queue.Invoke([&] { ++ran; })); });
  late.join();
  EXPECT_FALSE(queue.Invoke([&] { ++ran; }));  // the UI thread too
  EXPECT_EQ(queue.Drain(), 0u);
  EXPECT_EQ(ran.load(), 0);
}

TEST(UiQueueTest, ACallThatClosesTheQueueDropsTheRestOfItsBatch) {
  Queue queue([] {});
  std::vector<int> order;
  std::atomic<bool> answered{false};
  std::atomic<bool> ran_late{false};
  queue.Post([&] { order.push_back(1); });
  queue.Post([&] {
    order.push_back(2);
    queue.Close();
  });
  queue.Post([&] { order.push_back(3); });
  std::thread worker([&] {
    ran_late = queue.Invoke([&] { order.push_back(4); });
    answered = true;
  });
  // The worker's invoke is queued behind the closing call.
  ASSERT_TRUE(WaitForQueued(queue, 4));
  queue.Drain();
  worker.join();
  EXPECT_TRUE(answered.load());
  EXPECT_FALSE(ran_late.load());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace platform::ui_queue
