#pragma once
// Process-wide values that the main window's rules read and the acceleration sessions set.
// Each is one word, read and written atomically from any thread.

#include <atomic>

namespace lanshu::app {

// Whether a game acceleration is active (set by the game acceleration session).
std::atomic<bool>& GameAccelerationActive();

// The dial strategy chosen on the mode panel (1, 3, 7 or 10); 0 until a mode is chosen.
std::atomic<int>& NetworkVpnStrategy();

}  // namespace lanshu::app
