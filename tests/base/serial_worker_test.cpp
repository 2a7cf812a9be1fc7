// The one worker of a session: jobs in the order they were queued, on one thread for all of them,
// and a stop that drops what waits but still runs what must not be dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/serial_worker.h"

namespace lanshu::base {
namespace {

using namespace std::chrono_literals;

TEST(SerialWorkerTest, RunsJobsInOrderOnOneThread) {
  std::mutex m;
  std::vector<int> ran;
  std::set<std::thread::id> threads;
  {
    SerialWorker worker("test");
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(worker.post([&, i](std::stop_token) {
        std::lock_guard lock(m);
        ran.push_back(i);
        threads.insert(std::this_thread::get_id());
      }));
    }
    for (int i = 0; i < 500 && worker.busy() > 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(worker.busy(), 0);
  }
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(SerialWorkerTest, AStopAsksTheRunningJobDropsTheQueuedAndKeepsTheEssential) {
  std::atomic<bool> started{false};
  std::atomic<bool> sawStop{false};
  std::atomic<int> dropped{0};
  std::atomic<int> essential{0};
  SerialWorker worker("test");
  worker.post([&](std::stop_token stop) {
    started = true;
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    sawStop = true;
  });
  worker.post([&](std::stop_token) { ++dropped; });
  worker.postEssential([&](std::stop_token stop) {
    EXPECT_TRUE(stop.stop_requested());
    ++essential;
  });
  while (!started) std::this_thread::sleep_for(1ms);
  worker.stop();
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(dropped.load(), 0);
  EXPECT_EQ(essential.load(), 1);
  EXPECT_FALSE(worker.post([](std::stop_token) {})) << "nothing is taken after the stop";
  worker.stop();  // a second stop does nothing
}

}  // namespace
}  // namespace lanshu::base
