#pragma once
// What a tunnel reports to the session that dialled it, in the session's own words: steps while it
// connects, up (with its interface), down (with the typed error of a failed dial, or none when an
// established link went away).

#include <cstdint>
#include <optional>
#include <string>

namespace lanshu::tunnel {

// A failed dial: the facility's error code and its message (GBK; padded as the product shows it).
struct DialError {
  std::uint32_t code = 0;
  std::string message;

  // "code|message", the failure text the pages show.
  std::string text() const { return std::to_string(code) + "|" + message; }
  bool operator==(const DialError&) const = default;
};

// The connection state of the dialler, as read by whoever asks between events.
enum class DialState { Connected = 0, Progress = 1, Failed = 2, Idle = 3 };

struct TunnelEvent {
  enum class Kind { Connecting, Up, Down };
  Kind kind = Kind::Connecting;
  std::string stepText;            // Connecting and Up: the state text ("正在连接设备", "连接成功", ...)
  std::string interfaceName;       // Up: the tunnel's entry (its interface where it has one)
  std::optional<DialError> error;  // Down: set when the dial failed; empty when the link ended

  static TunnelEvent connecting(std::string text) { return {Kind::Connecting, std::move(text), {}, {}}; }
  static TunnelEvent up(std::string text, std::string interfaceName) {
    return {Kind::Up, std::move(text), std::move(interfaceName), {}};
  }
  static TunnelEvent down(std::optional<DialError> error, std::string text = {}) {
    return {Kind::Down, std::move(text), {}, std::move(error)};
  }

  // The dialler's state this event leaves.
  DialState state() const {
    switch (kind) {
      case Kind::Connecting:
        return DialState::Progress;
      case Kind::Up:
        return DialState::Connected;
      case Kind::Down:
        break;
    }
    return error ? DialState::Failed : DialState::Idle;
  }
  // What the pages show for it: the step text, or for a failed dial its "code|message".
  std::string text() const { return error ? error->text() : stepText; }
};

}  // namespace lanshu::tunnel
