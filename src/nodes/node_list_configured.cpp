// Kept apart from node_list.cpp so that code which passes host and key itself does not pull in the
// process's service configuration.
#include "app/service_config.h"
#include "nodes/node_list.h"

namespace lanshu::nodes {

std::string FetchNodeList(bool foreign, const web::Fetch& fetch) {
  const auto& config = app::serviceConfig();
  return FetchNodeListFrom(config.backEndHost, config.nodeListKey, foreign, fetch);
}

}  // namespace lanshu::nodes
