#pragma once
// ServiceInfo: the back end's application information (announcement text, version text, download
// address), obtained once during start-up.
//
// Served at the back end's "/m/appinfo.txt" as GBK text with CR LF line ends:
//   version=v3.0
//   download=http://host/path
//   (an empty line)
//   the announcement text: title||address lines, each ending in CR LF
// Lines before the empty line are KEY=VALUE; unknown keys are ignored, version and download are
// required (their values may be empty).

#include <string>

#include "base/result.h"
#include "web/http_get.h"

namespace lanshu::web {

inline constexpr const char* kServiceInfoPath = "/m/appinfo.txt";

struct ServiceInfo {
  std::string announcement;
  std::string version;
  std::string downloadAddress;
};

// The reason (GBK text, shown after "获取公告错误：") is in the error's detail.
Result<ServiceInfo> ParseServiceInfo(const std::string& body);
// From backEndBase (scheme://host) + "/m/appinfo.txt".
Result<ServiceInfo> FetchServiceInfo(const Fetch& fetch, const std::string& backEndBase);

}  // namespace lanshu::web
