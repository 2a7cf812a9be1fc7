#pragma once
// Applying route files to the kernel, and the folder that holds them.

#include <string>
#include <string_view>

#include "tunnel/route_files.h"

namespace lanshu::platform {

class Journal;

struct RouteApplyReport {
  int applied = 0;  // routes the kernel took
  int refused = 0;  // routes the kernel refused (each logged with its line number and reason)
  int skipped = 0;  // lines that are not valid routes, or whose "default" could not be resolved
  bool fileMissing = false;
  bool noPermission = false;  // the kernel refused for lack of CAP_NET_ADMIN
};

// Applies every route of the route file at `path`: "add" lines become routes of the main table,
// "delete" lines remove them. In an add line "default" stands for the main table's default
// route's gateway, metric and interface (with an explicit gateway, "IF default" lets the kernel
// choose the interface that reaches it); in a delete line it matches any value, so a delete list
// removes what its add list installed even when the default route has changed since. Invalid lines are skipped and
// logged; all valid routes go to the kernel in one netlink batch, and a route the kernel refuses is logged while the
// rest apply. A missing file applies nothing. Writes no file. Runs on the calling thread (and in its network
// namespace).
//
// With a journal, the undo of every add route is recorded (one fsync) before the batch goes to the
// kernel, and erased again when the kernel refused the route; a delete that removes a recorded
// route (or finds it gone) erases its record. When the journal cannot be written, add routes are
// counted refused and not sent.
RouteApplyReport ApplyRouteFile(const std::string& path, Journal* journal = nullptr);

// The same for route-file text already in memory; `source` names it in the log.
RouteApplyReport ApplyRouteText(std::string_view text, std::string_view source, Journal* journal = nullptr);

// A folder of route files: files are written private to the user (0600), never through a
// symbolic link. `folder` ends in '/'.
class FolderRouteStore : public tunnel::RouteFolder {
 public:
  explicit FolderRouteStore(std::string folder);
  std::optional<std::string> read(const std::string& name) override;
  bool write(const std::string& name, const std::string& bytes) override;
  void remove(const std::string& name) override;
  std::string pathOf(const std::string& name) const override;

 private:
  std::string m_folder;
};

}  // namespace lanshu::platform
