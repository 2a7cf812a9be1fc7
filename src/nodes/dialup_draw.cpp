/*
 * Draws a random dial-up line from the kept network list text, makes it the current network node
 * and shows its name in two window texts.
 */
#include "nodes/dialup_draw.h"

#include <algorithm>

#include "base/log.h"
#include "nodes/current_nodes.h"
#include "nodes/node_controls.h"
#include "text/gbk.h"

namespace lanshu::nodes {

std::optional<NetworkNode> drawDialupLine(std::string_view listText, Random& random) {
  const auto lines = cutLinesAtCrLf(listText);
  // Drawing on when no line can ever end the draw would never stop.
  const bool anyDialup = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    const auto node = parseNetworkNodeLineLenient(line);
    return node && isDialupLine(*node);
  });
  // Checking first makes the endless draw below certain to end. For example, with four lines and
  // one dial-up line, each draw hits it with chance 1/4, so about four draws are needed on
  // average.
  if (!anyDialup) return std::nullopt;
  const int count = static_cast<int>(lines.size());
  for (;;) {
    auto node = parseNetworkNodeLineLenient(lines[static_cast<size_t>(random.below(count))]);
    if (node && isDialupLine(*node)) return node;
  }
}

bool DrawDialupNode(CurrentNodes& nodes, Random& random, port::WindowPort& window) {
  auto node = drawDialupLine(nodes.keptNetworkListText(), random);
  if (!node) {
    log::warning("nodes", "automatic node change: the network node list holds no dial-up line; node kept");
    return false;
  }
  // The texts are set while node->name still holds the name, since the move below takes it away.
  window.setText(controls::kNetworkNode, text::gbk("当前节点：") + node->name);
  window.setText(controls::kNetworkNodeName, node->name);
  nodes.setCurrentNetworkNode(std::move(*node));
  return true;
}

}  // namespace lanshu::nodes
