#include "web/http_get.h"

namespace lanshu::web {

// Placeholder until the web client lands: every request fails.
std::string HttpGet(const std::string&) { return {}; }

}  // namespace lanshu::web
