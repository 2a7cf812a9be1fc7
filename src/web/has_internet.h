#pragma once
// HasInternet: the connectivity test at start-up. True when the test page (service configuration,
// passed in by the program) answers
// with any HTTP response (whatever its status), within a short time-out; false when it cannot be
// reached, when no test page is configured, or when no HTTP stack is installed.

#include <string>

namespace lanshu::web {

bool HasInternetAt(const std::string& testPage);

}  // namespace lanshu::web
