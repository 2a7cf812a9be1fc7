#pragma once
// Object names of the main-window controls that the game logic writes to (UTF-8, as the widgets
// are named).

namespace lanshu::games::controls {

inline constexpr const char* kGameList = "画板_游戏列表";
inline constexpr const char* kEmptyListPicture = "图片框_没有游戏";
inline constexpr const char* kGameIcon = "图片框_游戏ICON";
inline constexpr const char* kSingleGameName = "标签_单游戏名称";
inline constexpr const char* kTabControl = "选择夹";
inline constexpr int kSingleGamePage = 2;  // "单个游戏"
inline constexpr const char* kStartAcceleration = "超级按钮_开始加速";
inline constexpr const char* kGameNodeInfo = "标签_节点信息";

// The add-game window's own controls.
inline constexpr const char* kAddGameList = "超级列表框1";
inline constexpr const char* kAddGameHint = "标签1";
inline constexpr const char* kAddGameSearch = "编辑框_搜索";
inline constexpr const char* kAddGameClose = "超级按钮_关闭";

}  // namespace lanshu::games::controls
