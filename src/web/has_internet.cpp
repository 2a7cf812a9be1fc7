#include "web/has_internet.h"

#include "web/web_client.h"

namespace lanshu::web {

// Runs on the UI thread during start-up and blocks it for at most the time-outs below.
bool HasInternetAt(HttpTransport& transport, const std::string& testPage) {
  if (testPage.empty()) return false;
  WebClient client(transport);
  if (!client.Open("test")) return false;
  client.SetTimeouts(3000, 5000, 5000);
  client.SetAutoHeaders(false);
  client.SetFollowRedirects(false);
  if (!client.OpenRequest("GET", testPage)) return false;
  client.SendText(std::string());
  return !client.GetAllResponseHeaders().empty();
}

}  // namespace lanshu::web
