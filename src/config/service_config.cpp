/*
 * Assembles the service settings: defaults come from build-time macros that a build can define,
 * and keys in the INI text's [service] section then replace single fields; BackEndBase joins the
 * scheme and host into a base address.
 */
#include "config/service_config.h"

#include <utility>

#include "base/log.h"
#include "config/ini_text.h"

#ifndef LANSHU_DEFAULT_BACKEND_HOST
#define LANSHU_DEFAULT_BACKEND_HOST "127.0.0.1:18080"
#endif
#ifndef LANSHU_DEFAULT_BACKEND_SCHEME
#define LANSHU_DEFAULT_BACKEND_SCHEME "http"
#endif
#ifndef LANSHU_DEFAULT_TEST_PAGE
#define LANSHU_DEFAULT_TEST_PAGE ""
#endif
#ifndef LANSHU_DEFAULT_CHAT_LINK
#define LANSHU_DEFAULT_CHAT_LINK ""
#endif

namespace lanshu::config {
namespace {

constexpr const char* kSection = "service";

// A missing section or key leaves the field as it is, while a present but empty key such as
// "host=" empties it; key names match without regard to ASCII case.
void overrideFrom(const std::string& iniText, const char* key, std::string& field) {
  if (auto value = IniFind(iniText, kSection, key)) field = std::move(*value);
}

}  // namespace

std::string BackEndBase(const ServiceConfig& config) { return config.backEndScheme + "://" + config.backEndHost; }

ServiceConfig DefaultServiceConfig() {
  ServiceConfig config;
  config.backEndHost = LANSHU_DEFAULT_BACKEND_HOST;
  config.backEndScheme = LANSHU_DEFAULT_BACKEND_SCHEME;
  config.testPage = LANSHU_DEFAULT_TEST_PAGE;
  config.chatLink = LANSHU_DEFAULT_CHAT_LINK;
  return config;
}

// Fields that the text does not set keep the value from base, for example from
// DefaultServiceConfig().
ServiceConfig ParseServiceConfig(const std::string& iniText, ServiceConfig base) {
  ServiceConfig config = std::move(base);
  overrideFrom(iniText, "host", config.backEndHost);
  // The comparison is exact and case-sensitive, so "HTTPS" keeps the current scheme and logs a
  // warning.
  if (auto scheme = IniFind(iniText, kSection, "scheme")) {
    // Only the two schemes the HTTP client speaks; anything else keeps the build's choice.
    if (*scheme == "http" || *scheme == "https") {
      config.backEndScheme = std::move(*scheme);
    } else {
      log::warning("config", "service.ini scheme= must be http or https; keeping " + config.backEndScheme);
    }
  }
  overrideFrom(iniText, "testpage", config.testPage);
  overrideFrom(iniText, "chatlink", config.chatLink);
  overrideFrom(iniText, "nodelistkey", config.nodeListKey);
  overrideFrom(iniText, "gamedialpassword", config.gameDialPassword);
  overrideFrom(iniText, "facility", config.facility);
  return config;
}

}  // namespace lanshu::config
