// HasInternet() against the configured test page (own file: see service_info_config.cpp).
#include "app/service_config.h"
#include "web/has_internet.h"

namespace lanshu::web {

bool HasInternet() { return HasInternetAt(app::serviceConfig().testPage); }

}  // namespace lanshu::web
