/*
 * Prepares the route files the sessions apply, each through a RouteFolder by name. A downloaded
 * game list is cut down to its add-through-tunnel lines and stored. Later it is read back, its IP
 * and IFZ placeholders are filled from the tunnel lookups, and it is rewritten in place. The
 * domestic add and delete lists are written on their own. Filling before any list is stored gives
 * an empty file.
 */
#include "tunnel/route_files.h"

#include "base/log.h"
#include "text/split_text.h"
#include "tunnel/route_domestic.h"
#include "tunnel/route_lookup.h"

namespace lanshu::tunnel {

std::string KeepTunnelRouteLines(std::string_view listText, int* refused) {
  std::string kept;
  int dropped = 0;
  int lineNumber = 0;
  // Splits at LF. A last line without LF is still taken, and a final LF leaves no extra empty
  // line. Blank lines are counted before they are skipped, so the logged numbers match the file.
  while (!listText.empty()) {
    const std::size_t end = listText.find('\n');
    std::string_view line = listText.substr(0, end);
    listText = end == std::string_view::npos ? std::string_view() : listText.substr(end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::vector<std::string> tokens = text::SplitText(line, " ");
    const bool throughTunnel = tokens.size() == 9 && tokens[0] == "add" && tokens[2] == "mask" && tokens[4] == "IP" &&
                               tokens[5] == "METRIC" && tokens[7] == "IF" && tokens[8] == "IFZ";
    if (!throughTunnel) {
      // Only the line's number: the text comes from outside and may be anything.
      log::warning("routes", "line " + std::to_string(lineNumber) +
                                 " of the game route list is not a route through the tunnel: refused");
      ++dropped;
      continue;
    }
    // The kept lines are joined with CR LF whatever the input used, with nothing after the last
    // one.
    if (!kept.empty()) kept += "\r\n";
    kept += line;
  }
  if (refused != nullptr) *refused = dropped;
  return kept;
}

// Thread: the game session's worker thread.
bool StoreGameRoutes(std::string_view listText, RouteFolder& folder) {
  // Removed first so that a failed write leaves no list from an earlier game behind.
  folder.remove(kGameRouteFile);
  if (listText.empty()) log::info("routes", "the game route list is empty (download failed or nothing to route)");
  if (!folder.write(kGameRouteFile, KeepTunnelRouteLines(listText))) {
    log::error("routes", "cannot write " + folder.pathOf(kGameRouteFile));
    return false;
  }
  return true;
}

bool FetchGameRoutes(const std::string& url, RouteFolder& folder, const web::Fetch& fetch) {
  folder.remove(kGameRouteFile);
  return StoreGameRoutes(fetch ? fetch(url) : std::string(), folder);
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
