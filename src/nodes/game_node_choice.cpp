/*
 * Chooses the fastest game node. Each line that parses as a game node is probed, and the lowest
 * nonzero latency wins, with ties going to the later line. The result is shown on the main view
 * and stored as the current game node.
 */
#include "nodes/game_node_choice.h"

#include <vector>

#include "nodes/probe_many.h"
#include "text/gbk.h"

namespace lanshu::nodes {

FastestGameLine fastestGameLine(std::string_view listText, const Prober& probe, std::stop_token stop, int maxInFlight) {
  std::vector<GameNode> nodes;
  // The three vectors share index k, the probe's number; lineOf maps it back to the line's index
  // among all cut lines, parsed or not.
  std::vector<int> lineOf;
  std::vector<std::string> addresses;
  const auto lines = cutLinesAtLf(listText);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto node = parseGameNodeLine(lines[i]);
    if (!node) continue;
    addresses.push_back(node->address);
    lineOf.push_back(static_cast<int>(i));
    nodes.push_back(std::move(*node));
  }
  // Results arrive in line order, so "<=" still hands ties to the later line.
  FastestGameLine best;
  int minimum = kNoLatencyYet;
  ProbeMany(
      addresses, probe,
      [&](int k, int latency) {
        // A latency of 0 counts as no answer. Example: latencies 120, 80 and 80 leave the third
        // line chosen at 80.
        if (latency != 0 && latency <= minimum) {
          minimum = latency;
          best = FastestGameLine{lineOf[static_cast<size_t>(k)], latency, nodes[static_cast<size_t>(k)]};
        }
        return true;
      },
      maxInFlight, std::move(stop));
  return best;
}

void showGameNodeChoiceRunning(MainNodeView& view) {
  view.enableStart(false);
  view.showGameNodeLine(text::gbk("当前节点：测速中..."));
}

std::optional<GameNode> applyGameNodeChoice(FastestGameLine best, MainNodeView& view, CurrentNodes& nodes) {
  if (best.line < 0) {
    view.showGameNodeLine(text::gbk("没有可用的节点"));
    return std::nullopt;
  }
  view.showGameNodeLine(text::gbk("当前节点：") + best.node.name);
  // Stored as a copy before the return moves the node out.
  nodes.setCurrentGameNode(best.node);
  view.enableStart(true);
  return std::move(best.node);
}

std::optional<GameNode> chooseGameNodeFromList(std::string_view listText, MainNodeView& view, CurrentNodes& nodes,
                                               const Prober& probe) {
  // A default stop token never reports a stop request, so every line is weighed here.
  return applyGameNodeChoice(fastestGameLine(listText, probe), view, nodes);
}

}  // namespace lanshu::nodes
