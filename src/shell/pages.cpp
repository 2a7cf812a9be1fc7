#include "shell/pages.h"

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
  return "";
}

std::string PageObjectName(Page page) { return std::string("选择夹_") + PageNameUtf8(page); }

}  // namespace lanshu::shell
