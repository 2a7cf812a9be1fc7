#pragma once
// Object names of the controls that the node logic reads and writes (UTF-8, as the widgets are
// named): those of the main window, and those of the two node windows.

namespace lanshu::nodes::controls {

// On the main window.
inline constexpr const char* kStartAcceleration = "超级按钮_开始加速";
inline constexpr const char* kGameNodeInfo = "标签_节点信息";
inline constexpr const char* kNetworkNode = "标签_网络节点";
inline constexpr const char* kNetworkNodeName = "标签_网络节点名称";
inline constexpr const char* kOpenGameNodeWindow = "超级按钮_节点选择";
inline constexpr const char* kOpenNetworkNodeWindow = "超级按钮_网络节点选择";
inline constexpr const char* kNetworkDelay = "标签_网络VPN延迟";

// On the game node window and the network node window (the same names in both, but the list).
inline constexpr const char* kCaption = "透明标签_程序名称";
inline constexpr const char* kForeignTab = "超级按钮_国外";
inline constexpr const char* kDomesticTab = "超级按钮_国内";
inline constexpr const char* kAutoChoice = "超级按钮_自动选择最优节点";
inline constexpr const char* kGameList = "超级列表框1";
inline constexpr const char* kNetworkList = "超级列表框2";
inline constexpr const char* kConfirm = "超级按钮_确定";
inline constexpr const char* kClose = "超级按钮_关闭";

}  // namespace lanshu::nodes::controls
