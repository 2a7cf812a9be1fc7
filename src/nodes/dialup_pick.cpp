/*
 * Picks a random dial-up line from the kept network list text, as the draw does, but leaves
 * showing it to the caller: the picked node is both stored and returned.
 */
#include "nodes/dialup_pick.h"

#include <algorithm>

#include "base/log.h"

namespace lanshu::nodes {

std::optional<NetworkNode> pickDialupLine(std::string_view listText, Random& random) {
  const auto lines = cutLinesAtCrLf(listText);
  // Picking on when no line can ever end the pick would never stop.
  const bool anyDialup = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    const auto node = parseNetworkNodeLineLenient(line);
    return node && isDialupLine(*node);
  });
  if (!anyDialup) return std::nullopt;
  // Lines that fail to parse stay in the count, so at each pick every line, dial-up or not, is
  // equally likely.
  const int count = static_cast<int>(lines.size());
  for (;;) {
    auto node = parseNetworkNodeLineLenient(lines[static_cast<size_t>(random.below(count))]);
    if (node && isDialupLine(*node)) return node;
  }
}

std::optional<NetworkNode> PickDialupNode(CurrentNodes& nodes, Random& random) {
  auto node = pickDialupLine(nodes.keptNetworkListText(), random);
  if (!node) {
    log::warning("nodes", "automatic node change: the network node list holds no dial-up line; node kept");
    return std::nullopt;
  }
  // Copied, not moved, because the same node is also returned to the caller.
  nodes.setCurrentNetworkNode(*node);
  return node;
}

}  // namespace lanshu::nodes
