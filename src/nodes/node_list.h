#pragma once
// The two node lists of the back end. Each is served enciphered with RC4 under the node-list key
// (service configuration); the body has no header or checksum, and its text ends at the first
// zero byte. Nothing is cached: every consumer fetches afresh.

#include <string>
#include <string_view>

#include "web/http_get.h"

namespace lanshu::nodes {

// "/m/line/guowailist.txt" (foreign) or "/m/line/chinalist.txt" (domestic).
std::string_view nodeListPath(bool foreign);

// backEndBase (scheme://host) + the list's path.
std::string nodeListUrl(std::string_view backEndBase, bool foreign);

// RC4 under `key`, then the text up to the first zero byte.
std::string decipherNodeList(std::string_view key, std::string_view body);

// Fetches and deciphers one list from the given host under the given key. A failed fetch gives
// empty text, and empty text has no lines. Blocks for the HTTP request: worker threads only.
std::string FetchNodeListFrom(std::string_view backEndBase, std::string_view key, bool foreign,
                              const web::Fetch& fetch);

// Where the lists come from: the back end (scheme://host) and the lists' key (service configuration).
struct NodeListSource {
  std::string backEndBase;
  std::string key;
};

// FetchNodeListFrom the source's host under its key.
inline std::string FetchNodeList(const NodeListSource& source, bool foreign, const web::Fetch& fetch) {
  return FetchNodeListFrom(source.backEndBase, source.key, foreign, fetch);
}

}  // namespace lanshu::nodes
