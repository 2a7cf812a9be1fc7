#pragma once
// The game session without windows, for lanshu-cli accelerate / run: an event loop on the main
// thread that plays the UI thread, and a window port that prints what a user would see on the
// pages as lines of UTF-8 on stdout.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "port/window_port.h"
#include "session/session_host.h"

namespace lanshu::cli {

// Tasks run on the thread that calls run(), in the order of their time and posting.
class ConsoleLoop : public session::SessionHost {
 public:
  void postToUi(std::function<void()> task) override { postToUiAfter(0, std::move(task)); }
  void postToUiAfter(int ms, std::function<void()> task) override;
  // Runs tasks until quit(); returns the code given to quit().
  int run();
  void quit(int code);

 private:
  using Clock = std::chrono::steady_clock;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> m_tasks;
  std::uint64_t m_seq = 0;
  bool m_quit = false;
  int m_code = 0;
};

// Prints each change of a status line, the error text, the success line and one line per tick
// (elapsed time and latency). The timer of the success page ticks on the loop.
class ConsoleWindowPort : public port::WindowPort {
 public:
  ConsoleWindowPort(ConsoleLoop& loop, std::FILE* out) : m_loop(loop), m_out(out) {}
  // What a tick of 时钟_游戏加速时长 runs (on the loop's thread).
  void setTickHandler(std::function<void()> tick) { m_tick = std::move(tick); }

  void setText(const std::string& control, const std::string& text) override;
  void setVisible(const std::string&, bool) override {}
  void setEnabled(const std::string&, bool) override {}
  void setChecked(const std::string&, bool) override {}
  void setPicture(const std::string&, const std::string&) override {}
  void setPage(const std::string& control, int page) override;
  void setPosition(const std::string&, int, int) override {}
  void setAnimating(const std::string&, bool) override {}
  void setTimerInterval(const std::string& control, int ms) override;

  bool exists(const std::string&) { return true; }
  std::string text(const std::string& control);
  bool isChecked(const std::string&) { return false; }
  bool isVisible(const std::string&) { return true; }
  bool isEnabled(const std::string&) { return true; }
  std::string picture(const std::string&) { return {}; }
  int page(const std::string& control);
  port::MessageAnswer messageBox(const std::string& text, const std::string& title,
                                 port::MessageButtons buttons = port::MessageButtons::Ok) override;

 private:
  void line(const std::string& utf8);
  void scheduleTick(std::uint64_t generation, int ms);

  ConsoleLoop& m_loop;
  std::FILE* m_out;
  std::function<void()> m_tick;
  std::mutex m_mutex;
  std::map<std::string, std::string> m_texts;  // GBK
  int m_page = 0;
  std::atomic<std::uint64_t> m_timerGeneration{0};
};

}  // namespace lanshu::cli
