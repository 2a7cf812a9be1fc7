/*
 * Maps pages to their names and writes page changes to the tab control, using the enum's value as
 * the tab index.
 */
#include "shell/pages.h"

#include "base/log.h"
#include "shell/main_window_layout.h"

namespace lanshu::shell {

const char* PageNameUtf8(Page page) {
  switch (page) {
    case Page::Games:
      return "游戏加速";
    case Page::Network:
      return "网络加速";
    case Page::SingleGame:
      return "单个游戏";
    case Page::Accelerating:
      return "加速中";
    case Page::Success:
      return "加速成功";
  }
  // Reached only for a value outside the enum, which then has an empty name.
  return "";
}

std::string PageObjectName(Page page) { return std::string("选择夹_") + PageNameUtf8(page); }

void ShownPage::show(Page page) {
  m_current.store(page);
  m_port.setPage(kTabControl, static_cast<int>(page));
  log::debug("window", std::string("page ") + PageNameUtf8(page));
}

}  // namespace lanshu::shell
