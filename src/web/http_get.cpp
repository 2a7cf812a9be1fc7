#include "web/http_get.h"

#include "web/web_client.h"

namespace lanshu::web {

// Runs on the calling thread (UI thread at start-up, worker threads for node and route lists) and
// blocks it until the body is read; each call has its own client, so calls share nothing.
std::string HttpGet(HttpTransport& transport, const std::string& url) {
  return HttpGetWithin(transport, url, HttpGetLimits{});
}

std::string HttpGetWithin(HttpTransport& transport, const std::string& url, const HttpGetLimits& limits) {
  WebClient client(transport);
  client.Open(kDefaultUserAgent);
  client.SetDeadline(limits.deadlineMs);
  client.SetBodyLimit(limits.maxBodyBytes);
  client.SetCancel(limits.cancel);
  client.OpenRequest("GET", url);
  client.SendText(std::string());
  std::string body = client.TakeBody();
  client.Destroy();
  return body;
}

}  // namespace lanshu::web
