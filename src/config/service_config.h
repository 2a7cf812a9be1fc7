#pragma once
// Service configuration: what a deployment of the client points at, and the two built-in secrets
// of the service. Build-time defaults, overridable by "service.ini" in the config folder:
//
//   [service]
//   host=127.0.0.1:18080            ; BackEndHost: back-end URLs are "http://" + host + path
//   testpage=http://.../online.txt  ; the connectivity test page
//   chatlink=http://.../kefu.html   ; the customer-service link
//   nodelistkey=...                 ; RC4 key of the node lists
//   gamedialpassword=...            ; password of the game dial-up entry
//   facility=demo                   ; the demo tunnel (docs/tunnel.md); empty: pppd and strongSwan
//
// The file is read as INI text with the same rules as the settings file.

#include <string>

namespace lanshu::config {

struct ServiceConfig {
  std::string backEndHost;
  std::string testPage;
  std::string chatLink;
  std::string nodeListKey;
  std::string gameDialPassword;
  std::string facility;  // tunnel facility kind: "" (this machine's) or "demo"
};

// The build-time defaults.
ServiceConfig DefaultServiceConfig();

// Defaults overridden by the keys present in the INI text of service.ini (missing keys keep
// their default; an empty value counts as present).
ServiceConfig ParseServiceConfig(const std::string& iniText);


}  // namespace lanshu::config
