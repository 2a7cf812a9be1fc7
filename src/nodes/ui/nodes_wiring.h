#pragma once
// Plugs the node windows into the shell: 超级按钮_节点选择 on a game's page and
// 超级按钮_网络节点选择 on the network page open them; they fetch the lists of the configured back
// end, probe with ICMP, keep their setting in the settings file and write the current nodes.
//
// Thread: the UI thread; call after the shell exists and before it starts.

#include <memory>

#include "nodes/ui/nodes_ui.h"

namespace lanshu::ui {

class AppShell;

// The hooks of this process: the configured back end's lists, ICMP probes, the settings file and
// the process's current nodes. `resendProxyLine`: what the program proxy does after the network
// window has closed (see NodeWindowHooks); empty until the program proxy exists.
nodes::NodeWindowHooks ProcessNodeWindowHooks(std::function<void(const nodes::NetworkNode&)> resendProxyLine = {});

// Opens the windows from the two buttons of the shell's main window.
std::unique_ptr<NodesUi> InstallNodes(AppShell& shell, nodes::NodeWindowHooks hooks);

}  // namespace lanshu::ui
