#include "nodes/game_node_choice.h"

#include "nodes/node_controls.h"
#include "text/gbk.h"

namespace lanshu::nodes {

FastestGameLine fastestGameLine(std::string_view listText, const Prober& probe, std::stop_token stop) {
  FastestGameLine best;
  int minimum = kNoLatencyYet;
  const auto lines = cutLinesAtLf(listText);
  for (size_t i = 0; i < lines.size() && !stop.stop_requested(); ++i) {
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

void showGameNodeChoiceRunning(port::WindowPort& window) {
  window.setEnabled(controls::kStartAcceleration, false);
  window.setText(controls::kGameNodeInfo, text::gbk("当前节点：测速中..."));
}

std::optional<GameNode> applyGameNodeChoice(FastestGameLine best, port::WindowPort& window, CurrentNodes& nodes) {
  if (best.line < 0) {
    window.setText(controls::kGameNodeInfo, text::gbk("没有可用的节点"));
    return std::nullopt;
  }
  window.setText(controls::kGameNodeInfo, text::gbk("当前节点：") + best.node.name);
  nodes.setCurrentGameNode(best.node);
  window.setEnabled(controls::kStartAcceleration, true);
  return std::move(best.node);
}

std::optional<GameNode> chooseGameNodeFromList(std::string_view listText, port::WindowPort& window, CurrentNodes& nodes,
                                               const Prober& probe) {
  return applyGameNodeChoice(fastestGameLine(listText, probe), window, nodes);
}

}  // namespace lanshu::nodes
