/*
 * Builds the domestic add and delete route files from the built-in blocks, in block order.
 */
#include "tunnel/route_domestic.h"

#include <vector>

#include "tunnel/route_file.h"

namespace lanshu::tunnel {
namespace {

std::string domesticList(RouteAction action) {
  std::vector<RouteLine> routes;
  routes.reserve(domesticBlocks().size());
  for (const auto& block : domesticBlocks()) {
    RouteLine route;
    route.action = action;
    route.destination = block.network;
    route.netmask = PrefixNetmask(block.prefixLength);
    routes.push_back(route);
  }
  return FormatRouteFile(routes);
}

}  // namespace

std::string DomesticAddList() { return domesticList(RouteAction::Add); }
std::string DomesticDeleteList() { return domesticList(RouteAction::Delete); }

}  // namespace lanshu::tunnel
