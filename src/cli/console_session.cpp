#include "cli/console_session.h"

#include "session/game_session_controls.h"
#include "text/gbk.h"

namespace lanshu::cli {

namespace c = session::controls;

void ConsoleLoop::postToUiAfter(int ms, std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  m_tasks.emplace(std::make_pair(Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms), m_seq++), std::move(task));
  m_changed.notify_all();
}

int ConsoleLoop::run() {
  std::unique_lock lock(m_mutex);
  while (!m_quit) {
    if (m_tasks.empty()) {
      m_changed.wait(lock);
      continue;
    }
    const auto due = m_tasks.begin()->first.first;
    if (Clock::now() < due) {
      m_changed.wait_until(lock, due);
      continue;
    }
    std::function<void()> task = std::move(m_tasks.begin()->second);
    m_tasks.erase(m_tasks.begin());
    lock.unlock();
    task();
    lock.lock();
  }
  m_tasks.clear();
  return m_code;
}

void ConsoleLoop::quit(int code) {
  std::lock_guard lock(m_mutex);
  if (m_quit) return;
  m_quit = true;
  m_code = code;
  m_changed.notify_all();
}

void ConsoleWindowPort::line(const std::string& utf8) {
  std::fprintf(m_out, "%s\n", utf8.c_str());
  std::fflush(m_out);
}

void ConsoleWindowPort::setText(const std::string& control, const std::string& text) {
  std::string latency;
  {
    std::lock_guard lock(m_mutex);
    std::string& kept = m_texts[control];
    const bool changed = kept != text;
    kept = text;
    const bool status = control == c::kStatus1 || control == c::kStatus2 || control == c::kStatus3;
    if (status) {
      if (changed) line(text::gbkToUtf8(text));
      return;
    }
    if (control == c::kErrorText) {
      if (!text.empty()) line(text::gbkToUtf8(text));
      return;
    }
    if (control == c::kTrayIcon) {
      const auto it = m_texts.find(c::kLatency);
      line(text::gbkToUtf8(text) + "  " + (it == m_texts.end() ? "0" : it->second) + " ms");
      return;
    }
    if (control != c::kElapsed) return;
    const auto it = m_texts.find(c::kLatency);
    latency = it == m_texts.end() ? "0" : it->second;
  }
  line(text::gbkToUtf8(text) + "  " + latency + " ms");
}

void ConsoleWindowPort::setPage(const std::string& control, int page) {
  std::lock_guard lock(m_mutex);
  if (control == c::kTabControl) m_page = page;
}

int ConsoleWindowPort::page(const std::string& control) {
  std::lock_guard lock(m_mutex);
  return control == c::kTabControl ? m_page : 0;
}

std::string ConsoleWindowPort::text(const std::string& control) {
  std::lock_guard lock(m_mutex);
  const auto it = m_texts.find(control);
  return it == m_texts.end() ? std::string() : it->second;
}

void ConsoleWindowPort::setTimerInterval(const std::string& control, int ms) {
  if (control != c::kElapsedTimer) return;
  const std::uint64_t generation = ++m_timerGeneration;
  if (ms > 0) scheduleTick(generation, ms);
}

void ConsoleWindowPort::scheduleTick(std::uint64_t generation, int ms) {
  m_loop.postToUiAfter(ms, [this, generation, ms] {
    if (generation != m_timerGeneration.load()) return;  // stopped or restarted since
    if (m_tick) m_tick();
    if (generation == m_timerGeneration.load()) scheduleTick(generation, ms);
  });
}

port::MessageAnswer ConsoleWindowPort::messageBox(const std::string& text, const std::string& title,
                                                  port::MessageButtons) {
  line(text::gbkToUtf8(title.empty() ? text::gbk("信息：") : title) + " " + text::gbkToUtf8(text));
  return port::MessageAnswer::Ok;
}

}  // namespace lanshu::cli
