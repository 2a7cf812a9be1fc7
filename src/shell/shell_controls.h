#pragma once
// Object names of the main-window controls that the shell's rules and wiring name (UTF-8, as the
// widgets are named). The layout table (main_window_layout.cpp) defines every control; logic and
// wiring name them through these.

namespace lanshu::shell::controls {

inline constexpr const char* kGameNavigation = "超级按钮_游戏";
inline constexpr const char* kNetworkNavigation = "超级按钮_网络";
inline constexpr const char* kBack = "超级按钮_退回";
inline constexpr const char* kModePanelButton = "超级按钮_客服2";
inline constexpr const char* kModePanel = "外形框_模式选择";
inline constexpr const char* kModeButtons[] = {"超级按钮_模式1", "超级按钮_模式2", "超级按钮_模式3", "超级按钮_模式4"};
inline constexpr const char* kNetworkModeName = "标签_网络模式名称";
inline constexpr const char* kNetworkModeButtons[] = {"超级按钮_网络全局模式", "超级按钮_网络国外模式",
                                                      "超级按钮_网络制定程序"};
inline constexpr const char* kNetworkVpnPanel = "外形框_网络VPN加速";
inline constexpr const char* kAddProgram = "超级按钮_添加程序";
inline constexpr const char* kRemoveProgram = "超级按钮_删除程序";
inline constexpr const char* kAccelerationModeName = "标签_加速模式";
inline constexpr const char* kAutoIpSettings = "超级按钮_自动IP设置";
inline constexpr const char* kAutoIpConfirm = "超级按钮_自动IP确定";
inline constexpr const char* kAutoIpPanel = "外形框_自动IP设置";
inline constexpr const char* kClose = "超级按钮_关闭";
inline constexpr const char* kMinimise = "超级按钮_最小化";
inline constexpr const char* kTrayIcon = "托盘图标";
inline constexpr const char* kTrayMenu = "托盘菜单";
// The game area's buttons that the shell routes to it.
inline constexpr const char* kAddGame = "超级按钮_添加游戏";
inline constexpr const char* kSetGamePath = "超级按钮_设置游戏路径";
inline constexpr const char* kStartGame = "超级按钮_启动游戏";

}  // namespace lanshu::shell::controls
