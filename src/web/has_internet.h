#pragma once
// HasInternet: the connectivity test at start-up. True when the test page (service configuration,
// passed in by the program) answers
// with any HTTP response (whatever its status), within a short time-out; false when it cannot be
// reached, or when no test page is configured.

#include <string>

#include "web/http_transport.h"

namespace lanshu::web {

bool HasInternetAt(HttpTransport& transport, const std::string& testPage);

}  // namespace lanshu::web
