#pragma once
// Who this program runs as. The window runs as the user: what needs root is the service's.

namespace lanshu::platform {

// The effective user is root (uid 0).
bool RunningAsRoot();

}  // namespace lanshu::platform
