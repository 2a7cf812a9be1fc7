/*
 * Builds the node windows' hooks for this program and installs the node windows on the shell.
 * ProcessNodeWindowHooks bundles the list source and downloader into one fetchList call and passes
 * the probe, settings and resend call through. InstallNodes gives those hooks to a NodesUi
 * together with the main window's port, the current nodes and a mode test. It then connects the
 * two open buttons and chains the node workers' stop into hooks.stopWorkers.
 */
#include "shell/ui/nodes_wiring.h"

#include "config/settings.h"
#include "nodes/ui/node_controls.h"
#include "shell/ui/app_shell.h"
#include "widgets/on_click.h"
#include "widgets/shadow_window.h"

namespace lanshu::ui {

nodes::NodeWindowHooks ProcessNodeWindowHooks(config::Settings& settings, nodes::NodeListSource source,
                                              web::Fetch fetch, nodes::Prober probe,
                                              std::function<void(const nodes::NetworkNode&)> resendProxyLine) {
  nodes::NodeWindowHooks h;
  // The source and downloader are moved into the lambda, so the returned hooks own them; `foreign`
  // goes to FetchNodeList unchanged.
  h.fetchList = [source = std::move(source), fetch = std::move(fetch)](bool foreign) {
    return nodes::FetchNodeList(source, foreign, fetch);
  };
  h.probe = std::move(probe);
  h.settings = &settings;
  h.resendProxyLine = std::move(resendProxyLine);
  return h;
}

std::unique_ptr<NodesUi> InstallNodes(AppShell& shell, shell::StartupHooks& hooks, nodes::CurrentNodes& nodes,
                                      nodes::NodeWindowHooks windowHooks) {
  NodesWiring wiring;
  wiring.mainWindow = &shell.port();
  wiring.nodes = &nodes;
  wiring.hooks = std::move(windowHooks);
  tunnel::AccelerationState& acceleration = shell.acceleration();
  // The mode is read on every call, so a mode chosen after installation counts; the captured
  // reference is valid only while the shell's acceleration state is.
  wiring.programProxyMode = [&acceleration] {
    return acceleration.selectedNetworkMode.load() == tunnel::NetworkModeButton::Program;
  };
  wiring.attachShadow = [](QWidget* window) { shadow::AttachShadow(window, shadow::Rgb(100, 100, 100), 1); };
  auto ui = std::make_unique<NodesUi>(std::move(wiring));

  // The button handlers keep this raw pointer after `ui` is returned; nodesUi is also the context
  // object handed to OnClick for both clicks.
  NodesUi* nodesUi = ui.get();
  QWidget* owner = shell.mainWindow();
  OnClick(shell.port(), nodes::controls::kOpenGameNodeWindow, nodesUi,
          [nodesUi, owner] { nodesUi->openWindow(nodes::NodeWindowKind::Game, owner); });
  OnClick(shell.port(), nodes::controls::kOpenNetworkNodeWindow, nodesUi,
          [nodesUi, owner] { nodesUi->openWindow(nodes::NodeWindowKind::Network, owner); });
  // The windows' workers stop with the others, before the windows go.
  hooks.stopWorkers = [previous = std::move(hooks.stopWorkers), nodesUi] {
    // The node windows' workers stop before any previously chained stop step runs.
    nodesUi->stopWorkers();
    if (previous) previous();
  };
  return ui;
}

}  // namespace lanshu::ui
