/*
 * Builds the node windows' hooks from this process's services and installs the buttons that open
 * the windows. ProcessNodeWindowHooks forwards each hook to a free function: list fetch, ICMP
 * probe, settings file and current nodes. It leaves `post` unset, because NodesUi sets it itself.
 * InstallNodes hands those hooks to a new NodesUi and binds both click handlers to it.
 */
#include "nodes/ui/nodes_wiring.h"

#include "app/click_routes.h"
#include "app/settings.h"
#include "app/ui/app_shell.h"
#include "nodes/current_nodes.h"
#include "nodes/node_list.h"
#include "nodes/node_window_controls.h"
#include "platform/icmp_probe.h"
#include "shadow/ui/shadow_window.h"

namespace lanshu::ui {

nodes::NodeWindowHooks ProcessNodeWindowHooks(std::function<void(const nodes::NetworkNode&)> resendProxyLine) {
  nodes::NodeWindowHooks h;
  h.fetchList = [](bool foreign) { return nodes::FetchNodeList(foreign); };
  h.probe = [](const std::string& address) { return platform::ProbeNode(address); };
  h.readSetting = [](const std::string& s, const std::string& k, const std::string& d) {
    return app::ReadSetting(s, k, d);
  };
  h.writeSetting = [](const std::string& s, const std::string& k, const std::string& v) { app::WriteSetting(s, k, v); };
  h.currentGameNode = [] { return nodes::currentGameNode(); };
  h.setCurrentGameNode = [](nodes::GameNode n) { nodes::setCurrentGameNode(std::move(n)); };
  h.currentNetworkNode = [] { return nodes::currentNetworkNode(); };
  h.setCurrentNetworkNode = [](nodes::NetworkNode n) { nodes::setCurrentNetworkNode(std::move(n)); };
  h.keepNetworkListText = [](std::string t) { nodes::setKeptNetworkListText(std::move(t)); };
  // Moved as given; with the default argument it stays empty.
  h.resendProxyLine = std::move(resendProxyLine);
  return h;
}

std::unique_ptr<NodesUi> InstallNodes(AppShell& shell, nodes::NodeWindowHooks hooks) {
  NodesWiring wiring;
  // NodesUi dereferences this pointer in its constructor, so the shell's port must exist first.
  wiring.mainWindow = &shell.port();
  wiring.hooks = std::move(hooks);
  wiring.attachShadow = [](QWidget* window) { shadow::AttachShadow(window, shadow::Rgb(100, 100, 100), 1); };
  auto ui = std::make_unique<NodesUi>(std::move(wiring));

  // The handlers keep this raw pointer, so the caller must keep the returned NodesUi alive while
  // the buttons can be clicked.
  NodesUi* nodesUi = ui.get();
  QWidget* owner = shell.mainWindow();
  // openWindow runs the window modally, so a click returns only after it closes.
  app::SetClickHandler(nodes::window_controls::kOpenGameNodeWindow,
                       [nodesUi, owner] { nodesUi->openWindow(nodes::NodeWindowKind::Game, owner); });
  app::SetClickHandler(nodes::window_controls::kOpenNetworkNodeWindow,
                       [nodesUi, owner] { nodesUi->openWindow(nodes::NodeWindowKind::Network, owner); });
  return ui;
}

}  // namespace lanshu::ui
