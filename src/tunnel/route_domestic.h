#pragma once
// The built-in domestic address blocks and the two route lists made from them: the add list
// keeps domestic traffic on the local default gateway during foreign network acceleration, the
// delete list takes those routes away again. Both hold the same blocks in the same order.

#include <cstdint>
#include <span>
#include <string>

namespace lanshu::tunnel {

struct DomesticBlock {
  std::uint32_t network;  // host order
  int prefixLength;
};

// Ascending, generated from the data set (route_domestic_blocks.cpp).
std::span<const DomesticBlock> domesticBlocks();

// "add NET mask MASK default METRIC default IF default" per block, joined by CR LF, none after
// the last line; the delete list has "delete" in place of "add".
std::string DomesticAddList();
std::string DomesticDeleteList();

}  // namespace lanshu::tunnel
