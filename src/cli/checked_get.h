#pragma once
// `lanshu-cli get`: the client's own GET (HttpGet's web client, headers, cookies and redirects),
// watched from the transport below it, so that a failure can be told instead of an empty body:
// no response (refused, unreachable, TLS), too many redirects, a transfer that failed part-way
// or a body over the size bound.

#include <string>

#include "base/result.h"
#include "web/http_transport.h"

namespace lanshu::cli {

// The body, or the failure in a few words (the URL is the caller's to add).
Result<std::string> CheckedGet(web::HttpTransport& stack, const std::string& url);

}  // namespace lanshu::cli
