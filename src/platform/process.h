#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace lanshu::platform {

// Starts argv[0] (searched in PATH when it has no '/') with the arguments argv[1..] — no shell,
// so nothing in an argument can change what runs — waits for it without a time-out, and reports
// only whether the process could be started. Its standard output and error go to the log.
bool RunHiddenAndWait(const std::vector<std::string>& argv);

// Starts argv[0] with the arguments argv[1..] in a session of its own, with no signal blocked and
// every signal at its default action, so that it outlives this program and our terminal's signals
// do not reach it; none of our descriptors beyond the standard three go with it. argv[0] is a path,
// or with `searchPath` a name looked up in PATH. `env` is the child's whole environment; empty
// means ours. No shell. Gives the child's pid, or the error (errno) with a text naming argv[0].
Result<int> SpawnDetached(const std::vector<std::string>& argv, bool searchPath,
                          const std::vector<std::string>& env = {});

// Collects the exit of a child started by SpawnDetached on a thread of its own, so that no zombie
// stays while we run. The thread holds nothing but the pid.
void ReapInBackground(int pid);

}  // namespace lanshu::platform
