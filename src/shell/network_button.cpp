/*
 * Stores the face in the shared acceleration state first and then mirrors it on the widget, so
 * rules reading the state never depend on the picture.
 */
#include "shell/network_button.h"

namespace lanshu::shell {

using tunnel::NetworkButton;

void ShowNetworkButton(tunnel::AccelerationState& state, port::WindowPort& window, NetworkButton face) {
  state.networkButton.store(face);
  switch (face) {
    case NetworkButton::Start:
      window.setPicture(kStartProxyButton, kStartProxyPicture);
      window.setEnabled(kStartProxyButton, true);
      break;
    case NetworkButton::Busy:
      // Busy only disables, keeping whichever picture was shown.
      window.setEnabled(kStartProxyButton, false);
      break;
    case NetworkButton::Stop:
      window.setPicture(kStartProxyButton, kStopProxyPicture);
      window.setEnabled(kStartProxyButton, true);
      break;
  }
}

}  // namespace lanshu::shell
