#pragma once
// Service configuration: what a deployment of the client points at, and the two shared secrets of
// the service. Read from two "service.ini" files, each key of the later one winning: the one the
// deployment ships beside the programs (data/service.ini in the repository, copied next to every
// program the build makes, mode 0600), then the user's in the config folder. The back end's host
// and pages have build-time defaults; the secrets have none, so a client without them says so at
// start-up instead of carrying them in its code.
//
//   [service]
//   host=127.0.0.1:18080            ; BackEndHost: back-end URLs are scheme + "://" + host + path
//   scheme=https                    ; "http" or "https" (TLS verified); the build's default otherwise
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
  std::string backEndScheme;  // "http" or "https"
  std::string testPage;
  std::string chatLink;
  std::string nodeListKey;
  std::string gameDialPassword;
  std::string facility;  // tunnel facility kind: "" (this machine's) or "demo"
};

// The back end's address before a path: scheme + "://" + host ("https://api.example:443").
std::string BackEndBase(const ServiceConfig& config);

// The build-time defaults (the secrets empty).
ServiceConfig DefaultServiceConfig();

// `base` overridden by the keys present in the INI text of a service.ini (missing keys keep
// their value in `base`; an empty value counts as present).
ServiceConfig ParseServiceConfig(const std::string& iniText, ServiceConfig base = DefaultServiceConfig());


}  // namespace lanshu::config
