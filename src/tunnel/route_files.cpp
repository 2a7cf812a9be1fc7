#include "tunnel/route_files.h"

#include "base/log.h"
#include "tunnel/route_domestic.h"
#include "tunnel/route_lookup.h"

namespace lanshu::tunnel {

// Thread: the game session's worker thread.
bool FetchGameRoutes(const std::string& url, RouteFolder& folder, const web::Fetch& fetch) {
  folder.remove(kGameRouteFile);
  const std::string body = fetch ? fetch(url) : std::string();
  if (body.empty()) log::info("routes", "the game route list is empty (download failed or nothing to route)");
  if (!folder.write(kGameRouteFile, body)) {
    log::error("routes", "cannot write " + folder.pathOf(kGameRouteFile));
    return false;
  }
  return true;
}

// Thread: the dial notification thread.
bool FillGameRoutes(RouteFolder& folder, const TunnelLookups& lookups) {
  const std::string text = folder.read(kGameRouteFile).value_or(std::string());
  const std::string address = lookups.tunnelAddress ? lookups.tunnelAddress() : std::string();
  // The address is asked for again for the index, as the tunnel may have changed in between.
  const std::string secondAddress = lookups.tunnelAddress ? lookups.tunnelAddress() : std::string();
  const std::uint32_t index = lookups.interfaceIndexFor ? lookups.interfaceIndexFor(secondAddress) : 0;
  if (address.empty()) log::warning("routes", "no tunnel address: the game routes are filled with an empty address");
  if (!folder.write(kGameRouteFile, FillRoutePlaceholders(text, address, index))) {
    log::error("routes", "cannot write " + folder.pathOf(kGameRouteFile));
    return false;
  }
  return true;
}

// Thread: the network session's worker thread.
bool WriteForeignRouteFiles(RouteFolder& folder) {
  if (!folder.write(kForeignAddRouteFile, DomesticAddList())) {
    log::error("routes", "cannot write " + folder.pathOf(kForeignAddRouteFile));
    return false;
  }
  if (!folder.write(kForeignDeleteRouteFile, DomesticDeleteList())) {
    log::error("routes", "cannot write " + folder.pathOf(kForeignDeleteRouteFile));
  }
  return true;
}

}  // namespace lanshu::tunnel
