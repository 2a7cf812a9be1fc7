#pragma once
// HttpGet: a blocking GET of a URL with the client's fixed header set. Returns the body bytes, or
// empty bytes on any failure; the status code is not looked at. Call it on worker threads (or
// where blocking the UI thread is accepted, as during start-up).

#include <cstddef>
#include <functional>
#include <string>

#include "web/http_transport.h"

namespace lanshu::web {

// Through `transport`: the program's HTTP stack, handed down by its owner.
std::string HttpGet(HttpTransport& transport, const std::string& url);

// Bounds of one HttpGet: the whole request's deadline and the largest body; past either it fails.
struct HttpGetLimits {
  long deadlineMs = kDefaultHttpDeadlineMs;
  std::size_t maxBodyBytes = kMaxHttpBodyBytes;
  const std::atomic<bool>* cancel = nullptr;  // stops the request when it turns true
};
std::string HttpGetWithin(HttpTransport& transport, const std::string& url, const HttpGetLimits& limits);

// How logic that downloads takes its fetcher, so that tests can give bytes without a server.
using Fetch = std::function<std::string(const std::string& url)>;

// HttpGet through `transport` as a Fetch; the transport must outlive it.
inline Fetch HttpFetch(HttpTransport& transport) {
  return [&transport](const std::string& url) { return HttpGet(transport, url); };
}

}  // namespace lanshu::web
