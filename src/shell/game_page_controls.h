#pragma once
// The controls of the accelerating page "加速中" and the success page "加速成功" that show the game
// session. Control names are UTF-8 object names.

#include <cstdint>

namespace lanshu::shell::game_page {

inline constexpr const char* kTabControl = "选择夹";
inline constexpr int kPageSingleGame = 2;    // "单个游戏"
inline constexpr int kPageAccelerating = 3;  // "加速中"
inline constexpr int kPageSuccess = 4;       // "加速成功"

inline constexpr const char* kStartButton = "超级按钮_开始加速";
inline constexpr const char* kStopButton = "超级按钮_断开连接";
inline constexpr const char* kReturnButton = "超级按钮_返回游戏界面";
inline constexpr const char* kStatus1 = "标签_状态1";
inline constexpr const char* kStatus2 = "标签_状态2";
inline constexpr const char* kStatus3 = "标签_状态3";
inline constexpr const char* kErrorText = "标签_错误信息";
inline constexpr const char* kAnimation = "图片框_加速中";
inline constexpr const char* kAcceleratingIcon = "图片框_加速中游戏图标";
inline constexpr const char* kSuccessIcon = "图片框_加速成功游戏图标";
inline constexpr const char* kLatency = "标签_成功延迟";
inline constexpr const char* kNodeName = "标签_节点名称";
inline constexpr const char* kModeName = "标签_模式名称";
inline constexpr const char* kElapsed = "标签_链接时间";
inline constexpr const char* kTrayIcon = "托盘图标";

// The three optimisation rows: value label and bar (its track is 160 wide).
inline constexpr const char* kBarValues[3] = {"标签_延迟数值", "标签_延迟数值2", "标签_延迟数值3"};
inline constexpr const char* kBars[3] = {"外形框_延迟10", "外形框_延迟11", "外形框_延迟12"};
inline constexpr int kBarTrackWidth = 160;

// Beside the bars: the measured link, a graph of the last minute's latencies and its figures. Our
// own controls, named in ASCII.
inline constexpr const char* kLinkQualityGraph = "linkQualityGraph";
inline constexpr const char* kLinkQualityFigures = "linkQualityFigures";

}  // namespace lanshu::shell::game_page
