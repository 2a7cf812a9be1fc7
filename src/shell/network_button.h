#pragma once
// The network page's start button 超级按钮_启动代理: what it shows is model state
// (AccelerationState::networkButton), set together with its face; the window's rules read the
// state, never the picture.

#include "port/window_port.h"
#include "tunnel/acceleration_state.h"

namespace lanshu::shell {

inline constexpr const char* kStartProxyButton = "超级按钮_启动代理";
inline constexpr const char* kStartProxyPicture = "btn_start_proxy";  // the start pair of faces
inline constexpr const char* kStopProxyPicture = "btn_stop_proxy";    // the stop pair

// Start: enabled with the start faces; Busy: disabled (a start or stop is under way), faces kept;
// Stop: enabled with the stop faces. Any thread.
void ShowNetworkButton(tunnel::AccelerationState& state, port::WindowPort& window, tunnel::NetworkButton face);

}  // namespace lanshu::shell
