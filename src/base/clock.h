#pragma once
// Time and randomness come in through these interfaces so that tests control them.

#include <chrono>
#include <cstdint>
#include <random>

namespace lanshu {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic clock (the tick count); only differences mean anything.
  virtual std::int64_t nowMs() const = 0;
};

class SteadyClock final : public Clock {
 public:
  std::int64_t nowMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

class Random {
 public:
  virtual ~Random() = default;
  // A uniformly drawn integer in [0, bound); bound > 0.
  virtual int below(int bound) = 0;
};

class DefaultRandom final : public Random {
 public:
  DefaultRandom() : m_engine(std::random_device{}()) {}
  int below(int bound) override { return std::uniform_int_distribution<int>(0, bound - 1)(m_engine); }

 private:
  std::mt19937 m_engine;
};

}  // namespace lanshu
