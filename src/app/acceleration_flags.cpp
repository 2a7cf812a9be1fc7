/*
 * Process-wide flags shared across threads, each one lazily created atomic returned by reference.
 */
#include "app/acceleration_flags.h"

namespace lanshu::app {

std::atomic<bool>& GameAccelerationActive() {
  static std::atomic<bool> value{false};
  return value;
}

std::atomic<int>& NetworkVpnStrategy() {
  static std::atomic<int> value{0};
  return value;
}

}  // namespace lanshu::app
