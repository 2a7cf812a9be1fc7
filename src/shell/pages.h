#pragma once
// The five pages of the main window's tab control 选择夹, in their order, and which of them is shown.

#include <atomic>
#include <string>

#include "port/window_port.h"

namespace lanshu::shell {

enum class Page { Games = 0, Network = 1, SingleGame = 2, Accelerating = 3, Success = 4 };
inline constexpr int kPageCount = 5;

// "游戏加速", "网络加速", "单个游戏", "加速中", "加速成功" (UTF-8).
const char* PageNameUtf8(Page page);
// The page widget's object name: "选择夹_" + the page's name.
std::string PageObjectName(Page page);

// The page the main window shows, as model state: every change of page goes through show(), which
// writes the tab control and remembers the page, so that the rules ask current() instead of the
// widget. The window starts on the game list.
//
// Threads: show() where the port may be written (any thread); current() from any thread.
class ShownPage {
 public:
  explicit ShownPage(port::WindowPort& port) : m_port(port) {}
  ShownPage(const ShownPage&) = delete;
  ShownPage& operator=(const ShownPage&) = delete;

  Page current() const { return m_current.load(); }
  void show(Page page);
  // A page that another way has already written to the tab control: remembered, not written.
  void noteShown(Page page) { m_current.store(page); }

 private:
  port::WindowPort& m_port;
  std::atomic<Page> m_current{Page::Games};
};

}  // namespace lanshu::shell
