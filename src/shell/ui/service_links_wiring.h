#pragma once
// Plugs the version check and the service links into the shell: start-up steps 10 (announcement
// text), 11 (version check, with the prompt and the hand-off to the updater) and 12 (the
// announcement board), the six announcement buttons, "在线客服" (超级按钮_客服) and the manual
// version check of 超级按钮_客服1.
//
// Thread: the UI thread; call after the shell exists and before it starts.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/startup.h"
#include "web/announcements.h"
#include "web/service_info.h"

namespace lanshu::ui {

class AppShell;

struct ServiceLinksSetup {
  const Result<web::ServiceInfo>* serviceInfo = nullptr;  // obtained in step 8; lives as long as the shell
  std::string_view updaterImage;                          // the updater the client carries
  std::string runDir;                                     // where the hand-off writes it
  std::string chatLink;                                   // the customer-service page
  // The operating system's side, handed in by main (platform/web_open.h, platform/updater_handoff.h).
  std::function<void(const std::string&)> openWebAddress;
  std::function<Status(const std::string& runDir, std::string_view image, const std::string& updateIni)> handOff;
  // True when the system's package manager owns this install: a new version is only announced.
  std::function<bool()> installedByPackageManager;
};

// What the wiring keeps: the links of the six announcement buttons. The buttons' clicks are
// connected for as long as it lives.
struct ServiceLinks {
  web::AnnouncementLinks links;
  QObject clicks;
};

// The object name of announcement button k (1..6): 超级按钮_公告k.
std::string AnnouncementButtonName(int k);

std::unique_ptr<ServiceLinks> InstallServiceLinks(AppShell& appShell, shell::StartupHooks& hooks,
                                                  ServiceLinksSetup setup);

}  // namespace lanshu::ui
