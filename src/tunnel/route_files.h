#pragma once
// The route files of the sessions, kept in the client's private temporary folder: the per-game
// list (downloaded, then its placeholders filled) and the two domestic lists of foreign network
// acceleration.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "web/http_get.h"

namespace lanshu::tunnel {

inline constexpr const char* kGameRouteFile = "qiaomuroute.ini";
inline constexpr const char* kForeignAddRouteFile = "qiaomunetroute.ini";
inline constexpr const char* kForeignDeleteRouteFile = "qiaomunetshanchuroute.ini";

// The folder that holds the route files. The platform gives the private temporary folder
// (platform/routes.h); tests give a folder of their own.
class RouteFolder {
 public:
  virtual ~RouteFolder() = default;
  // The whole file; nothing when it is missing or unreadable.
  virtual std::optional<std::string> read(const std::string& name) = 0;
  // Creates or replaces the file (private to the user); false when it could not be written.
  virtual bool write(const std::string& name, const std::string& bytes) = 0;
  // Removes the file when it exists.
  virtual void remove(const std::string& name) = 0;
  // The full path of the file, for ApplyRouteFile and the log.
  virtual std::string pathOf(const std::string& name) const = 0;
};

// How FillGameRoutes finds the tunnel: its own address ("" without a tunnel) and the index of
// the interface carrying an address of the same /24 (0 for none).
struct TunnelLookups {
  std::function<std::string()> tunnelAddress;
  std::function<std::uint32_t(const std::string& address)> interfaceIndexFor;
};

// The lines of a game's route list as downloaded that may go to the kernel: only routes added
// through the tunnel ("add DEST mask MASK IP METRIC M IF IFZ", the placeholders the tunnel fills).
// A list comes from the back end: a delete line, or a route through another gateway or interface,
// would change the machine's routing beyond the session and outlive it, so it is refused and
// counted in *refused. The kept lines are joined by CR LF.
std::string KeepTunnelRouteLines(std::string_view listText, int* refused = nullptr);

// Stores a game's route list (as downloaded) as the per-game list, with only its tunnel routes
// (KeepTunnelRouteLines; what is refused is logged). False when the file could not be written.
bool StoreGameRoutes(std::string_view listText, RouteFolder& folder);

// Deletes the per-game list, downloads `url` and stores its tunnel routes (StoreGameRoutes), empty or not. False only when
// the file could not be written. Runs on the game session's worker thread.
bool FetchGameRoutes(const std::string& url, RouteFolder& folder, const web::Fetch& fetch);

// Fills "IP" and "IFZ" of the stored per-game list with the tunnel's address and interface index
// (an empty address and 0 when there is no tunnel) and writes it back. A missing list is filled
// as an empty one. False when the file could not be written. Runs on the dial notification thread.
bool FillGameRoutes(RouteFolder& folder, const TunnelLookups& lookups);

// Writes the domestic add list and delete list. False when the add list could not be written;
// a failure on the delete list is logged only. Runs on the network session's worker thread.
bool WriteForeignRouteFiles(RouteFolder& folder);

}  // namespace lanshu::tunnel
