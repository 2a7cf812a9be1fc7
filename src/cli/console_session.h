#pragma once
// The game session without windows, for lanshu-cli accelerate / run: an event loop on the main
// thread that is the session's strand and clock, and a printer of the session's views as lines of
// UTF-8 on stdout.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "session/event_loop.h"
#include "session/game_session_view.h"
#include "session/network_session_view.h"

namespace lanshu::cli {

// The strand of lanshu-cli's sessions.
using ConsoleLoop = session::EventLoop;

// Prints the game session's views as a user would read the pages: each change of a status line,
// the error text, the success line, and one line a second with the elapsed time, the latency and
// the link's measured jitter and loss ("MM:SS  N ms jitter J ms loss L%"); UTF-8 lines on `out`.
// With `jsonTicks`, each second is one JSON object on it instead ({"elapsed_s":..,"latency_ms":..,
// "jitter_ms":..,"loss_percent":..}), for scripts; the other lines stay on `out`.
// Runs on the loop's thread (the session's strand).
class GameViewPrinter {
 public:
  explicit GameViewPrinter(std::FILE* out, std::FILE* jsonTicks = nullptr) : m_out(out), m_jsonTicks(jsonTicks) {}
  // What was shown before (status --watch prints a summary of it): later views print what changed.
  void baseline(const session::GameSessionView& view);
  void show(const session::GameSessionView& view);

 private:
  void line(const std::string& utf8);

  std::FILE* m_out;
  std::FILE* m_jsonTicks;
  std::optional<session::GameSessionView> m_last;
  std::array<std::string, 3> m_printedStatus;  // GBK
};

// Prints the network page's status line each time it is said, the tray tip when it changes, and the
// messages (UTF-8 lines on stdout). Runs on the loop's thread (the session's strand).
class NetworkViewPrinter {
 public:
  // What the service showed before this program's start (its last session's words): not printed.
  void baseline(const session::NetworkSessionView& view);
  void show(const session::NetworkSessionView& view);
  // The status id of the baseline: texts with a later id are this program's session's.
  std::uint64_t baselineStatusId() const { return m_baselineStatusId; }

 private:
  static void print(const std::string& gbk);
  std::uint64_t m_statusId = 0;
  std::uint64_t m_baselineStatusId = 0;
  std::string m_tray;  // GBK
  std::uint64_t m_notice = 0;
  session::NetworkSessionState m_state = session::NetworkSessionState::Off;
};

}  // namespace lanshu::cli
