#include "shell/click_routes.h"

#include <map>

namespace lanshu::shell {
namespace {

std::map<std::string, std::function<void()>>& routes() {
  static std::map<std::string, std::function<void()>> table;
  return table;
}

}  // namespace

void SetClickHandler(const std::string& control, std::function<void()> handler) {
  routes()[control] = std::move(handler);
}

bool DispatchClick(const std::string& control) {
  const auto it = routes().find(control);
  if (it == routes().end() || !it->second) return false;
  // A copy: the routine may replace its own registration.
  const auto handler = it->second;
  handler();
  return true;
}

}  // namespace lanshu::shell
