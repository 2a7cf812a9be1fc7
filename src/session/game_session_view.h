#pragma once
// What the game acceleration session shows, as one value: the page presenter maps it onto the
// window, lanshu-cli prints it, and the service will send the same value over its socket. A view
// names no control; texts are GBK bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lanshu::session {

enum class GameSessionState { NotAccelerating, Preparing, Dialling, Optimising, Accelerated, Error };
const char* GameSessionStateName(GameSessionState state);

// The page a session wants shown: the game's own page, the accelerating page or the success page.
enum class GamePage { SingleGame, Accelerating, Success };

// Text colours of the status lines, 0xRRGGBB.
namespace colours {
inline constexpr std::uint32_t kWaiting = 0xC0C0C0;
inline constexpr std::uint32_t kWorking = 0x606060;
inline constexpr std::uint32_t kDone = 0x80E000;
inline constexpr std::uint32_t kError = 0xFF0000;
}  // namespace colours

struct StatusLine {
  std::string text;
  std::uint32_t colour = colours::kWaiting;
  bool operator==(const StatusLine&) const = default;
};

// A message for the user that is shown once (the repair's end); `id` tells a new one from the last.
struct SessionNotice {
  std::uint64_t id = 0;
  std::string text;
  std::string title;
  bool operator==(const SessionNotice&) const = default;
};

// The link's quality as the success page's per-second probe measures it: the last minute for the
// graph, and figures over the last minutes (see LinkQualityMeter).
struct LinkQuality {
  std::vector<int> lastMinuteMs;  // the last probes, oldest first, at most 60; 0: no answer
  int jitterMs = 0;               // mean absolute difference of successive answered latencies
  int lossPercent = 0;            // share of the probes without answer
  int samples = 0;                // probes the figures are drawn from
  bool operator==(const LinkQuality&) const = default;
};

struct GameSessionView {
  GameSessionState state = GameSessionState::NotAccelerating;
  // Which page the session shows; nullopt until the first start (the session has shown nothing).
  std::optional<GamePage> page;
  // The three steps of the accelerating page: channel, connection, optimisation.
  std::array<StatusLine, 3> status;
  std::string errorText;
  bool animating = false;
  // The way back from the accelerating page: its caption, whether it is shown and usable.
  std::string returnCaption;
  bool returnVisible = false;
  bool returnEnabled = true;
  // The caption offers the IPsec repair (a dial failed with 789).
  bool repairOffered = false;
  std::string iconBytes;  // the game's icon, shown on both pages
  // The success page.
  std::string nodeName;
  std::string modeText;  // "" keeps the label's text
  int latencyMs = 0;
  std::array<int, 3> bars{};  // 90..99: the optimisation rows
  // Measured from the first probe of this success on; kept when the acceleration stops.
  LinkQuality quality;
  // Seconds since the success page was reached; nullopt until the first tick of this success (the
  // label keeps the time of the last acceleration until then).
  std::optional<std::int32_t> elapsedSeconds;
  std::string trayTip;  // "" keeps the tray's tip; it is not reset when the acceleration stops
  SessionNotice notice;

  bool operator==(const GameSessionView&) const = default;
};

// "mm:ss": minutes and seconds with a leading "0" below 10; minutes have no upper limit.
std::string ElapsedText(std::int32_t seconds);

// "丢包 L% 抖动 Jms" (GBK): the figures as the tray tip and the success page say them.
std::string LinkQualityText(const LinkQuality& quality);

}  // namespace lanshu::session
