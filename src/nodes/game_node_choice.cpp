#include "nodes/game_node_choice.h"

#include "nodes/current_nodes.h"
#include "nodes/node_controls.h"
#include "text/gbk.h"

namespace lanshu::nodes {

FastestGameLine fastestGameLine(std::string_view listText, const Prober& probe) {
  FastestGameLine best;
  int minimum = kNoLatencyYet;
  const auto lines = cutLinesAtLf(listText);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto node = parseGameNodeLine(lines[i]);
    if (!node) continue;
    const int latency = probe(node->address);
    if (latency != 0 && latency <= minimum) {
      minimum = latency;
      best = FastestGameLine{static_cast<int>(i), latency, std::move(*node)};
    }
  }
  return best;
}

void showGameNodeChoiceRunning(app::WindowPort& window) {
  window.setEnabled(controls::kStartAcceleration, false);
  window.setText(controls::kGameNodeInfo, text::gbk("当前节点：测速中..."));
}

std::optional<GameNode> chooseGameNodeFromList(std::string_view listText, app::WindowPort& window,
                                               const Prober& probe) {
  FastestGameLine best = fastestGameLine(listText, probe);
  if (best.line < 0) {
    window.setText(controls::kGameNodeInfo, text::gbk("没有可用的节点"));
    return std::nullopt;
  }
  window.setText(controls::kGameNodeInfo, text::gbk("当前节点：") + best.node.name);
  setCurrentGameNode(best.node);
  window.setEnabled(controls::kStartAcceleration, true);
  return std::move(best.node);
}

}  // namespace lanshu::nodes
