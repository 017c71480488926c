// GlibQueue on a real GLib main loop: a flood arrives whole and in order in
// far fewer idle dispatches than calls, with a gap a steady stream wakes the
// loop at most once per gap, and a blocking call made after the loop has
// ended returns instead of waiting for it.
#include "platform/ui_queue/glib_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/wait_until/wait_until.h"

namespace platform::ui_queue {
namespace {

// A main context of the test's own, run on the test thread.
class GlibQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { g_main_context_push_thread_default(context_); }
  void TearDown() override {
    g_main_context_pop_thread_default(context_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
};

TEST_F(GlibQueueTest, AFloodArrivesInOrderInBatches) {
  constexpr int kCalls = 100000;
  GlibQueue queue(context_);
  std::vector<int> seen;  // loop thread only
  seen.reserve(kCalls);
  // Each batch runs inside one idle source: count the changes of source.
  GSource* last_source = nullptr;
  int batches = 0;
  auto note_batch = [&] {
    if (g_main_current_source() != last_source) ++batches;
    last_source = g_main_current_source();
  };
  int invoked_on_loop = 0;
  std::thread worker([&] {
    for (int i = 0; i < kCalls; ++i) {
      if (i == kCalls / 2) {
        // A blocking call in the middle sees every earlier call handled.
        queue.Invoke([&] { invoked_on_loop = static_cast<int>(seen.size()); });
      }
      queue.Post([&seen, &note_batch, i] {
        note_batch();
        seen.push_back(i);
      });
    }
    queue.Post([&] { g_main_loop_quit(loop_); });
  });
  g_main_loop_run(loop_);
  worker.join();

  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_EQ(invoked_on_loop, kCalls / 2);
  // One wake-up per batch, not per call (a loaded machine makes more, smaller
  // batches; never one per call).
  EXPECT_GE(batches, 1);
  EXPECT_LT(batches, kCalls / 10) << batches;
}

TEST_F(GlibQueueTest, WithAGapAStreamOfCallsWakesTheLoopOncePerGap) {
  // A worker's progress: a call every 100 us or so, over a fifth of a second.
  constexpr unsigned kGapMs = 20;
  constexpr int kCalls = 2000;
  GlibQueue queue(context_, G_PRIORITY_DEFAULT_IDLE, kGapMs);
  std::vector<int> seen;  // loop thread only
  GSource* last_source = nullptr;
  int batches = 0;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point end;
  std::thread worker([&] {
    for (int i = 0; i < kCalls; ++i) {
      queue.Post([&, i] {
        if (g_main_current_source() != last_source) ++batches;
        last_source = g_main_current_source();
        seen.push_back(i);
      });
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    queue.Post([&] {
      end = std::chrono::steady_clock::now();
      g_main_loop_quit(loop_);
    });
  });
  g_main_loop_run(loop_);
  worker.join();

  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(seen[i], i);
  // Each batch runs at least a gap after the one before it began, however
  // slow the machine.
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
  EXPECT_GE(batches, 1);
  EXPECT_LE(batches, elapsed_ms / kGapMs + 2) << batches << " batches in " << elapsed_ms << " ms";
}

TEST_F(GlibQueueTest, ABlockingCallAfterTheLoopEndedReturns) {
  auto queue = std::make_unique<GlibQueue>(context_);
  queue->Post([&] { g_main_loop_quit(loop_); });
  g_main_loop_run(loop_);

  // The loop is over; a worker now waits for a call nobody will drain.
  std::atomic<bool> returned{false};
  std::atomic<bool> ran{false};
  std::thread worker([&] {
    ran = queue->Invoke([&] {});
    returned = true;
  });
  ASSERT_TRUE(test_support::WaitUntil([&] { return queue->queued() > 0 || returned; },
                                      std::chrono::seconds(20), std::chrono::milliseconds(1)));
  queue->Close();  // the owner's shutdown
  worker.join();
  EXPECT_TRUE(returned.load());
  EXPECT_FALSE(ran.load());
  queue.reset();  // removes the idle source still attached to the context
  EXPECT_FALSE(g_main_context_pending(context_));
}

}  // namespace
}  // namespace platform::ui_queue
