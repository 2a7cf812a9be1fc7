// The owner of the worker threads: stop requests reach the workers, everything started is joined
// before the owner is gone, and nothing starts once the owner stops.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/generation.h"
#include "base/workers.h"

namespace lanshu::base {
namespace {

using namespace std::chrono_literals;

TEST(Workers, StopReachesEveryWorkerAndTheOwnerJoinsThem) {
  std::atomic<int> ended{0};
  {
    Workers workers;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(workers.start("waits-for-stop", [&ended](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);  // still running when the owner starts to go
        ++ended;
      }));
    }
    EXPECT_EQ(workers.count(), 3u);
  }  // the destructor asks, then waits for all three
  EXPECT_EQ(ended.load(), 3);
}

TEST(Workers, NothingStartsOnceStoppedAndFinishedWorkersDoNotPileUp) {
  Workers workers;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(workers.start("quick", [](std::stop_token) {}));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(workers.start("quick", [](std::stop_token) {}));
  EXPECT_LT(workers.count(), 50u);  // the ended ones were joined by the last start

  // A worker may start another while running; after stopAll nothing new runs.
  std::atomic<bool> innerRan{false};
  std::atomic<bool> innerStarted{true};
  ASSERT_TRUE(workers.start("outer", [&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    innerStarted = workers.start("inner", [&](std::stop_token) { innerRan = true; });
  }));
  workers.stopAll();
  EXPECT_FALSE(innerStarted.load());
  EXPECT_FALSE(innerRan.load());
  EXPECT_EQ(workers.count(), 0u);
  EXPECT_FALSE(workers.start("late", [](std::stop_token) {}));
}

TEST(Generation, OnlyTheNewestTicketIsCurrent) {
  Generation page;
  EXPECT_FALSE(Generation::Ticket{}.current());
  const Generation::Ticket a = page.advance();
  EXPECT_TRUE(a.current());
  EXPECT_TRUE(page.ticket().current());
  const Generation::Ticket b = page.advance();
  EXPECT_FALSE(a.current());
  EXPECT_TRUE(b.current());
  EXPECT_NE(a.value(), b.value());
}

}  // namespace
}  // namespace lanshu::base
