#pragma once
// The client's acceleration words: what the main window's rules, the tray and the node change read,
// and what the two acceleration sessions and the mode panel set. One instance per program, in its
// ClientState; each word is read and written atomically from any thread.

#include <atomic>
#include <cstdint>

namespace lanshu::tunnel {

// What the network page's toggle shows: the network session's and the program proxy's model state,
// which the page's presenters put on the button; the navigation rules read it here.
enum class NetworkButton { Start, Busy, Stop };

// What the network acceleration has running (the word other rules read).
enum class NetworkMode {
  Off = 0,           // nothing runs
  Tunnel = 1,        // the network tunnel is connected
  ProgramProxy = 2,  // the program proxy runs
};

// The selected one of the network page's three mode buttons.
enum class NetworkModeButton { Global = 0, Foreign = 1, Program = 2 };

// The dial strategies the mode panel sets in NetworkVpnStrategy (the numbers of the dial entry's
// strategy field); kNoStrategy until a mode has been chosen.
inline constexpr std::int32_t kNoStrategy = 0;
inline constexpr std::int32_t kStrategyPptp = 1;
inline constexpr std::int32_t kStrategyL2tp = 3;  // also what a dial uses before any mode is chosen
inline constexpr std::int32_t kStrategyIkev2 = 7;
inline constexpr std::int32_t kStrategyTen = 10;  // passed to the entry unchanged

// The four acceleration modes of the mode panel (1 to 4): the name shown for each (UTF-8) and the
// dial strategy it sets in NetworkVpnStrategy.
struct AccelerationMode {
  const char* name;
  std::int32_t strategy;
};
inline constexpr AccelerationMode kAccelerationModes[4] = {
    {"模式一", kStrategyPptp}, {"模式二", kStrategyL2tp}, {"模式三", kStrategyIkev2}, {"模式四", kStrategyTen}};

struct AccelerationState {
  // What the network acceleration has running.
  std::atomic<tunnel::NetworkMode> NetworkMode{tunnel::NetworkMode::Off};
  // Set when the game acceleration's success page is reached; cleared when it stops.
  std::atomic<bool> GameAccelerationActive{false};
  // Seconds counted by the elapsed-time timer since the success page was reached.
  std::atomic<std::int32_t> ElapsedSeconds{0};
  // The dial strategy chosen on the mode panel (kAccelerationModes); kNoStrategy until then.
  std::atomic<std::int32_t> NetworkVpnStrategy{kNoStrategy};
  // The face of the network page's toggle, kept here so that no rule reads it back from the picture.
  std::atomic<NetworkButton> networkButton{NetworkButton::Start};
  // Which network mode button is selected: decides what the next start of the toggle does.
  std::atomic<NetworkModeButton> selectedNetworkMode{NetworkModeButton::Global};
};

}  // namespace lanshu::tunnel
