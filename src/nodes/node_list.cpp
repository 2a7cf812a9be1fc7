#include "nodes/node_list.h"

#include "base/log.h"
#include "nodes/rc4.h"
#include "text/gbk.h"

namespace lanshu::nodes {

std::string_view nodeListPath(bool foreign) { return foreign ? "/m/line/guowailist.txt" : "/m/line/chinalist.txt"; }

std::string nodeListUrl(std::string_view backEndHost, bool foreign) {
  std::string url = "http://";
  url += backEndHost;
  url += nodeListPath(foreign);
  return url;
}

std::string decipherNodeList(std::string_view key, std::string_view body) {
  if (body.empty()) return {};
  return text::upToFirstZero(Rc4(key, body));
}

std::string FetchNodeListFrom(std::string_view backEndHost, std::string_view key, bool foreign,
                              const web::Fetch& fetch) {
  // Without the key the body would be read as if it were plain text: no list rather than garbage.
  if (key.empty()) {
    log::error("nodes", "no node-list key is configured (nodelistkey in service.ini): the node list is not fetched");
    return {};
  }
  return decipherNodeList(key, fetch(nodeListUrl(backEndHost, foreign)));
}

}  // namespace lanshu::nodes
