#pragma once
// HttpGet: a blocking GET of a URL with the client's fixed header set. Returns the body bytes, or
// empty bytes on any failure; the status code is not looked at. Call it on worker threads (or
// where blocking the UI thread is accepted, as during start-up).

#include <functional>
#include <string>

namespace lanshu::web {

std::string HttpGet(const std::string& url);

// How logic that downloads takes its fetcher, so that tests can give bytes without a server.
using Fetch = std::function<std::string(const std::string& url)>;

}  // namespace lanshu::web
