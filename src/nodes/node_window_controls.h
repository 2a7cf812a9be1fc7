#pragma once
// Object names of the controls of the two node windows and of the main-window controls that the
// window rules read or write after closing (UTF-8, as the widgets are named).

namespace lanshu::nodes::window_controls {

inline constexpr const char* kCaption = "透明标签_程序名称";
inline constexpr const char* kForeignTab = "超级按钮_国外";
inline constexpr const char* kDomesticTab = "超级按钮_国内";
inline constexpr const char* kAutoChoice = "超级按钮_自动选择最优节点";
inline constexpr const char* kGameList = "超级列表框1";
inline constexpr const char* kNetworkList = "超级列表框2";
inline constexpr const char* kConfirm = "超级按钮_确定";
inline constexpr const char* kClose = "超级按钮_关闭";

// On the main window.
inline constexpr const char* kOpenGameNodeWindow = "超级按钮_节点选择";
inline constexpr const char* kOpenNetworkNodeWindow = "超级按钮_网络节点选择";
inline constexpr const char* kNetworkDelay = "标签_网络VPN延迟";
inline constexpr const char* kProgramProxyMode = "超级按钮_网络制定程序";

}  // namespace lanshu::nodes::window_controls
