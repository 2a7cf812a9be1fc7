#pragma once
// Plugs the node windows into the shell: 超级按钮_节点选择 on a game's page and
// 超级按钮_网络节点选择 on the network page open them; the windows' workers stop with the other
// workers in the exit clean-up.
//
// Thread: the UI thread; call after the shell exists and before it starts.

#include <functional>
#include <memory>

#include "config/settings.h"
#include "nodes/current_nodes.h"
#include "nodes/node_list.h"
#include "nodes/ui/nodes_ui.h"
#include "shell/startup.h"

namespace lanshu::ui {

class AppShell;

// The hooks of this program: the lists of `source` (downloaded with `fetch`), the probe (ProbeNode)
// and the settings file.
// `resendProxyLine`: what the program proxy does after the network window has closed (see
// NodeWindowHooks); empty until the program proxy exists.
nodes::NodeWindowHooks ProcessNodeWindowHooks(config::Settings& settings, nodes::NodeListSource source,
                                              web::Fetch fetch, nodes::Prober probe,
                                              std::function<void(const nodes::NetworkNode&)> resendProxyLine = {});

// The windows over `nodes` (the program's current nodes), opened by the two buttons of the
// shell's main window; `hooks.stopWorkers` is extended to stop their workers. Without a
// `programProxyMode` of its own, the network window asks the shell's chosen network mode.
std::unique_ptr<NodesUi> InstallNodes(AppShell& shell, shell::StartupHooks& hooks, nodes::CurrentNodes& nodes,
                                      nodes::NodeWindowHooks windowHooks);

}  // namespace lanshu::ui
