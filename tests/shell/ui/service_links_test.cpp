// The version check, the announcement board and the service buttons on the shell's real widgets
// (offscreen): the prompt's answers, the hand-off's files, the buttons' captions and links.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/updater_handoff.h"
#include "platform/web_open.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/service_links_wiring.h"
#include "support/scratch_dir.h"
#include "support/test_client_state.h"
#include "text/gbk.h"
#include "web/announcements.h"
#include "web/version_check.h"

namespace lanshu::ui {
namespace {
using lanshu::testing::readFile;
using lanshu::testing::ScratchDir;
using lanshu::testing::writeFile;

// Answers the next message box with `button` and remembers its title and text.
struct BoxWatcher {
  // The button to click on the next box. When the box has no such button, poll accepts the box
  // instead.
  QMessageBox::StandardButton answer = QMessageBox::Ok;
  QString title, text;
  // Counts the boxes handled, so a test can check that one call raised exactly one box.
  int seen = 0;
  void arm(QMessageBox::StandardButton button) {
    answer = button;
    // A zero timer runs only when an event loop runs. With no loop in the test itself, that is the
    // modal loop of the box opened by the next call, which is why arm comes before that call.
    QTimer::singleShot(0, [this] { poll(); });
  }
  void poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      // No modal box yet, so poll tries again every 5 ms until one appears.
      QTimer::singleShot(5, [this] { poll(); });
      return;
    }
    // Title and text are read before the click, while the box still exists.
    title = box->windowTitle();
    text = box->text();
    ++seen;
    if (QAbstractButton* b = box->button(answer)) {
      b->click();
    } else {
      box->accept();
    }
  }
};

// The opener runs as a separate process and may write after the click returns. This polls up to
// 200 times at 25 ms (about 5 seconds) and returns whatever the file holds at the end, empty on
// time-out.
std::string waitForFile(const std::string& path) {
  for (int i = 0; i < 200 && readFile(path).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return readFile(path);
}

class ServiceLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The opener is a stand-in found first in PATH that records its argument.
    std::filesystem::create_directories(m_dir / "bin");
    // The script appends its first argument and a newline to "opened", one line per address. The
    // tests search for each address with its trailing newline.
    writeFile(m_dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + (m_dir / "opened") + "\n");
    // owner_all gives the execute bit that lets the lookup through PATH run the script.
    std::filesystem::permissions(m_dir / "bin/xdg-open", std::filesystem::perms::owner_all);
    m_oldPath = std::getenv("PATH");
    // The scratch bin folder goes first, so its xdg-open is found before any system one.
    setenv("PATH", (m_dir / "bin:" + m_oldPath).c_str(), 1);
    std::filesystem::create_directories(m_dir / "run");
    std::filesystem::create_directories(m_dir / "tmp");
  }
  // The one hand-off folder made so far ("" when none).
  std::string handOffFolder() {
    std::string found;
    // Each entry overwrites the previous one, so the result is meaningful only while tmp holds at
    // most one folder. The trailing slash lets callers append file names.
    for (const auto& e : std::filesystem::directory_iterator(m_dir / "tmp")) found = e.path().string() + "/";
    return found;
  }
  void TearDown() override {
    // The shell and its windows end here, before the fixture's members are destroyed and before
    // PATH is restored.
    m_shell.reset();
    setenv("PATH", m_oldPath.c_str(), 1);
  }
  // Replaces any earlier shell and result, so a test may install once per case. m_info lives in
  // the fixture because the links are given its address.
  void install(Result<web::ServiceInfo> info) {
    m_info = std::move(info);
    m_shell = std::make_unique<AppShell>(m_hooks, m_client.state);
    m_links = InstallServiceLinks(
        *m_shell, m_hooks,
        {&m_info, m_image, m_dir / "run/", "http://127.0.0.1:18080/kefu.html",
         [](const std::string& address) { platform::OpenWebAddress(address); },
         [this](const std::string& runDir, std::string_view image, const std::string& updateIni) {
           // The private hand-off folder under the scratch folder.
           return platform::HandOffToUpdater(runDir, image, updateIni, m_dir / "run/", m_dir / "tmp");
         },
         [] { return false; }});  // a scratch install of the user's own
    // Shown so that isVisible on each button reflects the button's own state.
    m_shell->mainWindow()->show();
  }
  // Buttons are looked up by object name, so these tests depend on the names
  // AnnouncementButtonName produces and on the fixed names used below.
  QAbstractButton* button(const std::string& name) {
    return m_shell->mainWindow()->findChild<QAbstractButton*>(QString::fromStdString(name));
  }

  ScratchDir m_dir;
  std::string m_oldPath;
  // The updater image bytes. The hand-off test expects lanshu-updater to hold exactly these.
  std::string m_image = "#!/bin/sh\nexit 0\n";
  // Starts as an error, and install replaces it before any shell exists.
  Result<web::ServiceInfo> m_info = Error{0, ""};
  shell::StartupHooks m_hooks;
  lanshu::testing::TestClientState m_client;
  std::unique_ptr<AppShell> m_shell;
  std::unique_ptr<ServiceLinks> m_links;
};

TEST_F(ServiceLinksTest, TheBoardShowsTheLinesAndTheButtonsOpenTheirPages) {
  // Three lines: a titled one, one with a file: address, and one with an extra third field. With
  // three lines, only the first three of the six buttons are visible.
  const std::string text = text::gbk("官方公告||http://127.0.0.1:18080/news/1.html\r\n") +
                           "evil||file:///etc/passwd\r\n" + "third||http://127.0.0.1:18080/news/3.html||x\r\n";
  install(web::ServiceInfo{text, "v3.0", "http://127.0.0.1:18080/d/x.tar.gz"});
  m_hooks.fillAnnouncements(m_hooks.announcementText());
  for (int k = 1; k <= 6; ++k) {
    QAbstractButton* b = button(AnnouncementButtonName(k));
    ASSERT_NE(b, nullptr) << k;
    EXPECT_EQ(b->isVisible(), k <= 3) << k;
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor) << k;
  }
  // The board text is GBK-encoded, yet the caption equals the UTF-8 literal, so the text is
  // decoded for display. The caption carries 20 spaces after the title.
  EXPECT_EQ(button("超级按钮_公告1")->text().toStdString(), "官方公告" + std::string(20, ' '));
  button("超级按钮_公告2")->click();  // file: is refused
  button("超级按钮_公告3")->click();
  button("超级按钮_客服")->click();
  // The two accepted clicks start two opener processes that may finish in either order, hence the
  // wait for the file and then for two lines.
  const std::string opened = waitForFile(m_dir / "opened");
  for (int i = 0; i < 40 && std::count(opened.begin(), opened.end(), '\n') < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const std::string all = readFile(m_dir / "opened");
  EXPECT_NE(all.find("http://127.0.0.1:18080/news/3.html\n"), std::string::npos) << all;
  EXPECT_NE(all.find("http://127.0.0.1:18080/kefu.html\n"), std::string::npos) << all;
  // No file: address may reach the opener at all.
  EXPECT_EQ(all.find("file:"), std::string::npos) << all;
}

TEST_F(ServiceLinksTest, CancelWritesNothingAndOkHandsOff) {
  const std::string address = "http://127.0.0.1:18080/download/lanshu-3.1.tar.gz";
  install(web::ServiceInfo{"", "v3.1", address});
  BoxWatcher watcher;
  watcher.arm(QMessageBox::Cancel);
  // With a newer server version, checkVersion returns false whether the prompt is cancelled or
  // accepted. Only an accepted prompt creates the hand-off folder.
  EXPECT_FALSE(m_hooks.checkVersion(web::kClientVersion));
  EXPECT_EQ(watcher.seen, 1);
  EXPECT_EQ(watcher.title.toStdString(), "新版本提示");
  EXPECT_EQ(watcher.text.toStdString(), "检测到程序有新版本，是否启动更新？取消则不能启动程序。");
  EXPECT_EQ(handOffFolder(), "");

  watcher.arm(QMessageBox::Ok);
  EXPECT_FALSE(m_hooks.checkVersion(web::kClientVersion));
  EXPECT_EQ(watcher.seen, 2);
  const std::string folder = handOffFolder();
  ASSERT_NE(folder, "");
  // update.ini holds exactly the download address, with nothing around it.
  EXPECT_EQ(readFile(folder + "update.ini"), address);
  EXPECT_EQ(readFile(folder + "lanshu-updater"), m_image);
  // The hand-off writes only into its private folder, never into the run folder.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "run/update.ini")) << "nothing beside the executable";
}

TEST_F(ServiceLinksTest, TheManualCheckSaysUpToDateOrWhyItCannotTell) {
  struct Case {
    Result<web::ServiceInfo> info;
    std::string says;
  } cases[] = {
      {web::ServiceInfo{"", "v3.0", ""}, "您的程序版本是最新版的！"},
      {Result<web::ServiceInfo>::failure(1, text::gbk("无法连接服务器")), "无法获取版本信息：无法连接服务器"},
  };
  for (auto& c : cases) {
    // Each case installs a fresh shell. The same title appears whether the check reports up to
    // date or quotes the failure text.
    install(c.info);
    BoxWatcher watcher;
    watcher.arm(QMessageBox::Ok);
    button("超级按钮_客服1")->click();
    EXPECT_EQ(watcher.seen, 1);
    EXPECT_EQ(watcher.title.toStdString(), "信息：");
    EXPECT_EQ(watcher.text.toStdString(), c.says);
    // The manual check leaves the program running in both cases.
    EXPECT_FALSE(m_shell->ended());
    EXPECT_EQ(handOffFolder(), "");
  }
}

}  // namespace
}  // namespace lanshu::ui
