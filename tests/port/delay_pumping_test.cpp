#include "port/delay_pumping.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace lanshu::port {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The thread that made it is the UI thread; each round counts, and may run a test's step.
class CountingPump final : public MessagePump {
 public:
  bool isUiThread() const override { return std::this_thread::get_id() == m_ui; }
  void pumpOnce() override {
    ++rounds;
    if (onRound) onRound(rounds.load());
  }
  std::atomic<int> rounds{0};
  std::function<void(int)> onRound;

 private:
  std::thread::id m_ui = std::this_thread::get_id();
};

class DelayPumpingTest : public ::testing::Test {
 protected:
  CountingPump m_pump;
  std::atomic<int>& m_rounds = m_pump.rounds;
};

TEST_F(DelayPumpingTest, ServicesTheUiThreadUntilTheTimeHasPassed) {
  const auto start = steady_clock::now();
  DelayPumping(m_pump, 40);
  EXPECT_GE(steady_clock::now() - start, milliseconds(40));
  EXPECT_GE(m_rounds.load(), 1);
}

TEST_F(DelayPumpingTest, OtherThreadsOnlyWait) {
  std::thread worker([this] {
    const auto start = steady_clock::now();
    DelayPumping(m_pump, 20);
    EXPECT_GE(steady_clock::now() - start, milliseconds(20));
  });
  worker.join();
  EXPECT_EQ(m_rounds.load(), 0);
}

TEST_F(DelayPumpingTest, ZeroOrLessReturnsAtOnce) {
  DelayPumping(m_pump, 0);
  DelayPumping(m_pump, -5);
  EXPECT_EQ(m_rounds.load(), 0);
}

// The work runs elsewhere while the UI thread keeps being serviced, and its value comes back;
// off the UI thread it runs in place.
TEST_F(DelayPumpingTest, AwaitPumpingServicesTheUiThreadUntilTheWorkEnds) {
  std::thread::id ranOn;
  const int value = AwaitPumping(m_pump, [&] {
    ranOn = std::this_thread::get_id();
    std::this_thread::sleep_for(milliseconds(30));
    return 42;
  });
  EXPECT_EQ(value, 42);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_GE(m_rounds.load(), 1);

  // The pump is what lets the work end here: a window event (a round) releases it.
  std::atomic<bool> release{false};
  m_pump.onRound = [&](int rounds) {
    if (rounds >= 3) release = true;
  };
  m_rounds = 0;
  EXPECT_EQ(AwaitPumping(m_pump,
                         [&] {
                           while (!release.load()) std::this_thread::sleep_for(milliseconds(1));
                           return std::string("done");
                         }),
            "done");
  EXPECT_GE(m_rounds.load(), 3);

  std::thread other([this] {
    const std::thread::id self = std::this_thread::get_id();
    EXPECT_EQ(AwaitPumping(m_pump, [] { return std::this_thread::get_id(); }), self);
  });
  other.join();
}

}  // namespace
}  // namespace lanshu::port
