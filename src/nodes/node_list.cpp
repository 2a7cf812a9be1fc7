/*
 * Builds a node list's URL from the back-end base and the foreign flag, fetches the body through
 * the injected Fetch, and deciphers it with RC4 before cutting at the first zero byte.
 */
#include "nodes/node_list.h"

#include "nodes/rc4.h"
#include "text/gbk.h"

namespace lanshu::nodes {

std::string_view nodeListPath(bool foreign) { return foreign ? "/m/line/guowailist.txt" : "/m/line/chinalist.txt"; }

std::string nodeListUrl(std::string_view backEndBase, bool foreign) {
  std::string url(backEndBase);
  url += nodeListPath(foreign);
  return url;
}

std::string decipherNodeList(std::string_view key, std::string_view body) {
  // An empty body skips RC4 and returns empty text at once.
  if (body.empty()) return {};
  return text::upToFirstZero(Rc4(key, body));
}

std::string FetchNodeListFrom(std::string_view backEndBase, std::string_view key, bool foreign,
                              const web::Fetch& fetch) {
  return decipherNodeList(key, fetch(nodeListUrl(backEndBase, foreign)));
}

}  // namespace lanshu::nodes
