#include "port/delay_pumping.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace lanshu::port {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class DelayPumpingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::thread::id ui = std::this_thread::get_id();
    setMessagePump({[ui] { return std::this_thread::get_id() == ui; }, [this] { ++m_rounds; }});
  }
  void TearDown() override { setMessagePump({}); }
  std::atomic<int> m_rounds{0};
};

TEST_F(DelayPumpingTest, ServicesTheUiThreadUntilTheTimeHasPassed) {
  const auto start = steady_clock::now();
  DelayPumping(40);
  EXPECT_GE(steady_clock::now() - start, milliseconds(40));
  EXPECT_GE(m_rounds.load(), 1);
}

TEST_F(DelayPumpingTest, OtherThreadsOnlyWait) {
  std::thread worker([] {
    const auto start = steady_clock::now();
    DelayPumping(20);
    EXPECT_GE(steady_clock::now() - start, milliseconds(20));
  });
  worker.join();
  EXPECT_EQ(m_rounds.load(), 0);
}

TEST_F(DelayPumpingTest, ZeroOrLessReturnsAtOnce) {
  DelayPumping(0);
  DelayPumping(-5);
  EXPECT_EQ(m_rounds.load(), 0);
}

}  // namespace
}  // namespace lanshu::port
