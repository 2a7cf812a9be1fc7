// service.ini: the service configuration read with the settings rules. A key that is present
// wins over its default; the parse never fails or crashes whatever the file holds.
#include "config/ini_text.h"
#include "config/service_config.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lanshu;
  const std::string text(fuzz::Bytes(data, size));
  const config::ServiceConfig config = config::ParseServiceConfig(text);
  const config::ServiceConfig defaults = config::DefaultServiceConfig();
  const auto host = config::IniFind(text, "service", "host");
  FUZZ_CHECK(config.backEndHost == (host ? *host : defaults.backEndHost), "host is the file's or the default");
  const auto key = config::IniFind(text, "service", "nodelistkey");
  FUZZ_CHECK(config.nodeListKey == (key ? *key : defaults.nodeListKey), "node-list key is the file's or the default");
  return 0;
}
