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
// the error text, the success line, and one line a second with the elapsed time and the latency
// (UTF-8 lines on `out`). Runs on the loop's thread (the session's strand).
class GameViewPrinter {
 public:
  explicit GameViewPrinter(std::FILE* out) : m_out(out) {}
  void show(const session::GameSessionView& view);

 private:
  void line(const std::string& utf8);

  std::FILE* m_out;
  std::optional<session::GameSessionView> m_last;
  std::array<std::string, 3> m_printedStatus;  // GBK
};

// Prints the network page's status line and the tray tip when they change, and the messages
// (UTF-8 lines on stdout). Runs on the loop's thread (the session's strand).
class NetworkViewPrinter {
 public:
  void show(const session::NetworkSessionView& view);

 private:
  static void print(const std::string& gbk);
  std::string m_status;  // GBK
  std::string m_tray;
  std::uint64_t m_notice = 0;
};

}  // namespace lanshu::cli
