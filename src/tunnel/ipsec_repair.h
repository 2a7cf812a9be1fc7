#pragma once
// The repair offered after error 789 (the IPsec layer under L2TP could not be negotiated). On this
// platform it changes how the tunnel facility dials, not the system's registry: the facility does
// the four steps (tunnel/ipsec_repair_actions.h) and keeps its settings in its own file.

#include <string>

#include "tunnel/ipsec_repair_actions.h"

namespace lanshu::tunnel {

// Runs the four steps in order and logs the line each answers; the answers decide nothing further
// (the user is told the repair is complete either way). Blocks: call it off the UI thread.
void RunIpsecRepair(IpsecRepairActions& actions);

// The line the repair's message adds to the product's own (GBK): IPsec is now off for L2TP
// dials, and how to turn it on again.
std::string IpsecRepairConsequence();

}  // namespace lanshu::tunnel
