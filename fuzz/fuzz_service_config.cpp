// service.ini: the service configuration read with the settings rules. A key that is present
// wins over its default; the parse never fails or crashes whatever the file holds.
#include "app/ini_text.h"
#include "app/service_config.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lanshu;
  const std::string text(fuzz::Bytes(data, size));
  const app::ServiceConfig config = app::ParseServiceConfig(text);
  const app::ServiceConfig defaults = app::DefaultServiceConfig();
  const auto host = app::IniFind(text, "service", "host");
  FUZZ_CHECK(config.backEndHost == (host ? *host : defaults.backEndHost), "host is the file's or the default");
  const auto key = app::IniFind(text, "service", "nodelistkey");
  FUZZ_CHECK(config.nodeListKey == (key ? *key : defaults.nodeListKey), "node-list key is the file's or the default");
  return 0;
}
