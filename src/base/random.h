#pragma once
// Randomness comes in through this interface so that tests control it.

#include <cstdint>
#include <random>

namespace lanshu {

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
