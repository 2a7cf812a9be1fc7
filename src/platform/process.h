#pragma once

#include <string>
#include <vector>

namespace lanshu::platform {

// Starts argv[0] (searched in PATH when it has no '/') with the arguments argv[1..] — no shell,
// so nothing in an argument can change what runs — waits for it without a time-out, and reports
// only whether the process could be started. Its standard output and error go to the log.
bool RunHiddenAndWait(const std::vector<std::string>& argv);

}  // namespace lanshu::platform
