/*
 * Reports whether the process runs with an effective user id of zero.
 */
#include "platform/user_identity.h"

#include <unistd.h>

namespace lanshu::platform {

bool RunningAsRoot() { return ::geteuid() == 0; }

}  // namespace lanshu::platform
