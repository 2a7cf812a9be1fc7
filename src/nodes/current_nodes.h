#pragma once
// The process-wide node values: the current game node, the current network node and the kept
// network list text. Each is replaced whole under a lock, and readers get a copy, so a reader on
// another thread never sees half of one. Changing a current node does not touch a running
// session: sessions copy the fields when they start.

#include <string>

#include "nodes/node_line.h"

namespace lanshu::nodes {

// Set by the automatic choice and by confirming the game node window; read by the game session.
GameNode currentGameNode();
void setCurrentGameNode(GameNode node);

// Set by confirming the network node window and by the random draw; read by the network session
// and the program proxy.
NetworkNode currentNetworkNode();
void setCurrentNetworkNode(NetworkNode node);

// The deciphered text of the list the network node window loaded last, whole and unsplit.
std::string keptNetworkListText();
void setKeptNetworkListText(std::string text);

}  // namespace lanshu::nodes
