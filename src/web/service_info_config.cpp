// FetchServiceInfo() with the process's own HTTP client and configuration (its own file, so that
// code using only the explicit form links without the configuration).
#include "app/service_config.h"
#include "web/service_info.h"

namespace lanshu::web {

Result<ServiceInfo> FetchServiceInfo() { return FetchServiceInfo(HttpGet, app::serviceConfig().backEndHost); }

}  // namespace lanshu::web
