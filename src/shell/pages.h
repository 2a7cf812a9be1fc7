#pragma once
// The five pages of the main window's tab control 选择夹, in their order.

#include <string>

namespace lanshu::shell {

enum class Page { Games = 0, Network = 1, SingleGame = 2, Accelerating = 3, Success = 4 };
inline constexpr int kPageCount = 5;

// "游戏加速", "网络加速", "单个游戏", "加速中", "加速成功" (UTF-8).
const char* PageNameUtf8(Page page);
// The page widget's object name: "选择夹_" + the page's name.
std::string PageObjectName(Page page);

}  // namespace lanshu::shell
