#include "platform/paths.h"
#include "platform/routes.h"

namespace lanshu::platform {

// Kept apart from the store itself: only callers of the process's own folder need paths().
FolderRouteStore TempRouteFolder() { return FolderRouteStore(paths().tempDir); }

}  // namespace lanshu::platform
