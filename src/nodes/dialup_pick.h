#pragma once
// The random pick of a dial-up line from the kept network list text (PickDialupNode), used by the
// automatic node change while the network tunnel is stopped.

#include <optional>
#include <string_view>

#include "base/random.h"
#include "nodes/current_nodes.h"
#include "nodes/node_line.h"

namespace lanshu::nodes {

// Cuts the text at each CR LF and picks line numbers uniformly (random.below(number of lines))
// until a line of at least five fields whose port is "0" comes up: shorter lines are passed over
// and S5 lines are picked again; of a longer line the first five fields count. The picked line may
// be the current node. Without any such line (an empty text included) it picks nothing and
// returns nullopt at once instead of looping.
std::optional<NetworkNode> pickDialupLine(std::string_view listText, Random& random);

// Picks from nodes.keptNetworkListText(). On success the picked line becomes the current network
// node and is returned; the caller shows it. When the text holds no dial-up line it changes
// nothing, logs why and returns nullopt.
std::optional<NetworkNode> PickDialupNode(CurrentNodes& nodes, Random& random);

}  // namespace lanshu::nodes
