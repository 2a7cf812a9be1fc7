#pragma once
// The platform's HTTP stack (libcurl on Linux) behind web::HttpTransport.

#include <memory>
#include <string>

#include "web/http_transport.h"

namespace lanshu::platform {

using web::HttpRequest;
using web::HttpResponse;
using web::HttpSession;
using web::HttpSessionOptions;
using web::HttpTransport;
using web::kDefaultHttpDeadlineMs;
using web::kMaxHttpBodyBytes;

// The platform's own HTTP stack (libcurl on Linux). caBundleFile empty: the system's trust store;
// else the PEM file of the certificate authorities to trust instead (a private deployment, tests).
struct HttpTransportSettings {
  std::string caBundleFile;
};
std::shared_ptr<HttpTransport> MakeHttpTransport(const HttpTransportSettings& settings = {});

}  // namespace lanshu::platform
