/*
 * Applies session views to the network page by comparing each view with the one before and writing
 * only what changed.
 */
#include "shell/network_page.h"

#include "shell/network_button.h"

namespace lanshu::shell {
namespace {

constexpr const char* kToggle = kStartProxyButton;
constexpr const char* kStartFaces = kStartProxyPicture;
constexpr const char* kStopFaces = kStopProxyPicture;
constexpr const char* kStatusLine = "标签_网络节点";
constexpr const char* kNodeName = "标签_网络节点名称";
constexpr const char* kTrayIcon = "托盘图标";

}  // namespace

void NetworkPagePresenter::show(const session::NetworkSessionView& view) {
  const bool first = !m_last.has_value();
  const session::NetworkSessionView last = m_last.value_or(session::NetworkSessionView{});
  m_last = view;
  // The first view is only remembered, so it writes nothing even where it differs from the layout.
  if (first) return;  // the page's own initial state stands until the session says something
  if (view.nodeId != last.nodeId) m_port.setText(kNodeName, view.nodeName);
  // The picture is rewritten when the stop flag changes or the button changes to a non-Busy face;
  // a change to Busy keeps the picture.
  if (view.stopFaces != last.stopFaces || (view.button != last.button && view.button != tunnel::NetworkButton::Busy)) {
    m_port.setPicture(kToggle, view.stopFaces ? kStopFaces : kStartFaces);
  }
  if (view.button != last.button) m_port.setEnabled(kToggle, view.button != tunnel::NetworkButton::Busy);
  if (view.statusId != last.statusId) m_port.setText(kStatusLine, view.statusText);
  // The tray tip is written only on the change into On, not for every view while On.
  const bool succeeded = view.state == session::NetworkSessionState::On && last.state != view.state;
  if (succeeded && !view.trayTip.empty()) m_port.setText(kTrayIcon, view.trayTip);
  // A notice shows once per new id; a new id with empty text shows no box.
  if (view.notice.id != last.notice.id && !view.notice.text.empty())
    m_port.messageBox(view.notice.text, view.notice.title);
}

}  // namespace lanshu::shell
