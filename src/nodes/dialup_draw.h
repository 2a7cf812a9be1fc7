#pragma once
// The random draw of a dial-up line from the kept network list text (DrawDialupNode), used by the
// automatic node change while the network tunnel is stopped.

#include <optional>
#include <string_view>

#include "port/window_port.h"
#include "base/clock.h"
#include "nodes/current_nodes.h"
#include "nodes/node_line.h"

namespace lanshu::nodes {

// Cuts the text at each CR LF and draws line numbers uniformly (random.below(number of lines))
// until a line of at least five fields whose port is "0" comes up: shorter lines are passed over
// and S5 lines are drawn again; of a longer line the first five fields count. The drawn line may
// be the current node. Without any such line (an empty text included) it draws nothing and
// returns nullopt at once instead of looping.
std::optional<NetworkNode> drawDialupLine(std::string_view listText, Random& random);

// Draws from nodes.keptNetworkListText(). On success the current network node becomes the drawn line,
// 标签_网络节点 reads "当前节点：" + name and 标签_网络节点名称 the name; returns true. When the text
// holds no dial-up line it changes nothing, logs why and returns false.
bool DrawDialupNode(CurrentNodes& nodes, Random& random, port::WindowPort& window);

}  // namespace lanshu::nodes
