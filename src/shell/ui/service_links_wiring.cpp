/*
 * Wires the version check, the announcement board and the customer-service buttons into the
 * shell's start-up hooks and click handlers. A single check lambda serves both hooks.checkVersion
 * and the manual check button. It supplies web::CheckVersion with the update prompt, the updater
 * hand-off and a message box. The returned ServiceLinks holds the links written by
 * hooks.fillAnnouncements and read by the announcement buttons. Its clicks object is the context
 * for every click connection made here.
 */
#include "shell/ui/service_links_wiring.h"

#include <QMessageBox>

#include "base/log.h"
#include "shell/ui/app_shell.h"
#include "text/gbk.h"
#include "web/version_check.h"
#include "widgets/on_click.h"

namespace lanshu::ui {
namespace {

QString fromGbk(const std::string& text) { return QString::fromStdString(text::gbkToUtf8(text)); }

// "新版本提示" with OK and Cancel; modal to the program. True on OK.
bool askToUpdate(QWidget* parent) {
  QMessageBox box(QMessageBox::Question, fromGbk(web::UpdatePromptTitle()), fromGbk(web::UpdatePromptText()),
                  QMessageBox::Ok | QMessageBox::Cancel, parent);
  box.setTextFormat(Qt::PlainText);  // the back end's words, never its markup
  box.setObjectName("新版本提示");
  // Input to every window of the program is blocked until the box is answered.
  box.setWindowModality(Qt::ApplicationModal);
  // Any answer other than OK counts as declining.
  return box.exec() == QMessageBox::Ok;
}

}  // namespace

std::string AnnouncementButtonName(int k) { return "超级按钮_公告" + std::to_string(k); }

std::unique_ptr<ServiceLinks> InstallServiceLinks(AppShell& appShell, shell::StartupHooks& hooks,
                                                  ServiceLinksSetup setup) {
  auto state = std::make_unique<ServiceLinks>();
  ServiceLinks* links = state.get();
  AppShell* s = &appShell;

  // The setup is copied into the lambda, so the hooks keep working after this function returns;
  // serviceInfo remains a pointer and must outlive them.
  auto check = [s, setup](const std::string& clientVersion) {
    web::VersionCheckActions actions;
    actions.askToUpdate = [s] { return askToUpdate(s->mainWindow()); };
    actions.handOff = [setup](const std::string& updateIni) {
      // Not reported to the user: the client ends either way once OK was chosen.
      const Status started = setup.handOff(setup.runDir, setup.updaterImage, updateIni);
      if (!started) log::error("version", "the updater could not be started: " + started.error().detail);
    };
    actions.installedByPackageManager = setup.installedByPackageManager;
    actions.tell = [s](const std::string& gbkText) { s->port().messageBox(gbkText, ""); };
    return web::CheckVersion(*setup.serviceInfo, clientVersion, actions);
  };

  hooks.announcementText = [setup] { return web::AnnouncementText(*setup.serviceInfo); };
  hooks.checkVersion = check;
  hooks.fillAnnouncements = [s, links](const std::string& text) {
    // Ends as the last k that was reported, or 0 when no announcement was shown.
    int shown = 0;
    web::FillAnnouncements(text, links->links, [s, &shown](int k, const std::string& caption) {
      const std::string name = AnnouncementButtonName(k);
      s->port().setText(name, caption);
      s->port().setVisible(name, true);
      shown = k;
    });
    log::info("announcements", "the board shows " + std::to_string(shown) + " announcements");
  };

  for (int k = 1; k <= web::kAnnouncementButtons; ++k) {
    // Each button reads its link at click time, so links filled later by the board step still
    // apply; an empty link does nothing.
    OnClick(s->port(), AnnouncementButtonName(k), &links->clicks, [links, k, open = setup.openWebAddress] {
      const std::string link = web::AnnouncementLink(links->links, k);
      if (!link.empty()) open(link);
    });
  }
  OnClick(s->port(), "超级按钮_客服", &links->clicks,
          [chat = setup.chatLink, open = setup.openWebAddress] { open(chat); });
  // The splash stays up while check runs, because check returns only when it has finished.
  OnClick(s->port(), "超级按钮_客服1", &links->clicks, [s, setup, check] {
    s->showSplash();
    const bool upToDate = check(web::kClientVersion);
    s->destroySplash();
    // A false result from check ends the main window.
    if (!upToDate) {
      s->destroyMainWindow();
    } else if (!*setup.serviceInfo) {
      s->port().messageBox(web::VersionUnknownText(setup.serviceInfo->error().detail), "");
    } else {
      s->port().messageBox(web::UpToDateText(), "");
    }
  });
  return state;
}

}  // namespace lanshu::ui
