#include "port/delay_pumping.h"

#include <atomic>
#include <chrono>
#include <string>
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

// The work runs elsewhere while the UI thread keeps being serviced, and its value comes back;
// off the UI thread it runs in place.
TEST_F(DelayPumpingTest, AwaitPumpingServicesTheUiThreadUntilTheWorkEnds) {
  std::thread::id ranOn;
  const int value = AwaitPumping([&] {
    ranOn = std::this_thread::get_id();
    std::this_thread::sleep_for(milliseconds(30));
    return 42;
  });
  EXPECT_EQ(value, 42);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_GE(m_rounds.load(), 1);

  // The pump is what lets the work end here: a window event (a round) releases it.
  std::atomic<bool> release{false};
  setMessagePump({[ui = std::this_thread::get_id()] { return std::this_thread::get_id() == ui; },
                  [&] {
                    if (++m_rounds >= 3) release = true;
                  }});
  m_rounds = 0;
  EXPECT_EQ(AwaitPumping([&] {
              while (!release.load()) std::this_thread::sleep_for(milliseconds(1));
              return std::string("done");
            }),
            "done");
  EXPECT_GE(m_rounds.load(), 3);

  std::thread other([] {
    const std::thread::id self = std::this_thread::get_id();
    EXPECT_EQ(AwaitPumping([] { return std::this_thread::get_id(); }), self);
  });
  other.join();
}

}  // namespace
}  // namespace lanshu::port
