#pragma once
// The program proxy's view on the main window: the status line 标签_网络节点, the tray icon's tip
// and the network page's start button 超级按钮_启动代理, written through the window's port (so a
// start on the network page's worker reaches the widgets on the UI thread, in order).

#include <memory>

#include "proxy/program_proxy.h"
#include "tunnel/acceleration_state.h"
#include "widgets/qt_window_port.h"

namespace lanshu::ui {

class ProgramProxyWindow final : public proxy::ProgramProxyView {
 public:
  // Both outlive the view.
  ProgramProxyWindow(QtWindowPort& port, tunnel::AccelerationState& acceleration)
      : m_port(port), m_acceleration(acceleration) {}

  void showStatus(const std::string& text) override;
  void showNetworkButton(tunnel::NetworkButton face) override;
  void showTrayTip(const std::string& text) override;

 private:
  QtWindowPort& m_port;
  tunnel::AccelerationState& m_acceleration;
};

inline std::shared_ptr<proxy::ProgramProxyView> MakeProgramProxyWindow(QtWindowPort& port,
                                                                       tunnel::AccelerationState& acceleration) {
  return std::make_shared<ProgramProxyWindow>(port, acceleration);
}

}  // namespace lanshu::ui
