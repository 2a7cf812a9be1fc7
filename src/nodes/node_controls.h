#pragma once
// Object names of the main-window controls that the node logic writes to (UTF-8, as the widgets
// are named).

namespace lanshu::nodes::controls {

inline constexpr const char* kStartAcceleration = "超级按钮_开始加速";
inline constexpr const char* kGameNodeInfo = "标签_节点信息";
inline constexpr const char* kNetworkNode = "标签_网络节点";
inline constexpr const char* kNetworkNodeName = "标签_网络节点名称";

}  // namespace lanshu::nodes::controls
