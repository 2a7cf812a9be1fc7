#include "tunnel/ui/game_session_ui.h"

#include <QTimer>

#include "app/acceleration_flags.h"
#include "app/click_routes.h"
#include "app/ui/app_shell.h"
#include "app/ui/skin_widgets.h"
#include "base/log.h"
#include "games/current_game.h"
#include "games/ui/picture_from_bytes.h"
#include "nodes/current_nodes.h"
#include "platform/game_session_platform.h"
#include "text/gbk.h"
#include "tunnel/game_session_controls.h"

namespace lanshu::ui {

namespace c = tunnel::controls;

GameSessionUi::GameSessionUi(AppShell& shell, app::StartupHooks& hooks, tunnel::IpsecRepairActions* repair)
    : m_shell(shell) {
  QtWindowPort& port = shell.port();
  // Game icons come in the kinds the back end serves (PNG, BMP, GIF, ICO, PCX, ...).
  port.setPictureBytesHandler([&port](const std::string& control, const std::string& bytes) {
    if (auto* box = qobject_cast<PictureBox*>(port.find(control))) {
      const QImage image = PictureFromBytes(bytes);
      box->setPicture(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    }
  });

  tunnel::GameSessionParts parts;
  platform::AddPlatformGameSessionParts(parts);
  parts.port = &port;
  parts.host = this;
  parts.gameAccelerationActive = &app::GameAccelerationActive();
  parts.elapsedSeconds = &m_elapsedSeconds;
  parts.repair = repair;
  parts.modeText = [this]() -> std::string {
    static const char* const names[] = {"模式一", "模式二", "模式三", "模式四"};
    const int mode = m_selectedMode.load();
    return mode >= 1 && mode <= 4 ? text::gbk(names[mode - 1]) : std::string();
  };
  m_session = std::make_unique<tunnel::GameSession>(std::move(parts));

  app::SetClickHandler(c::kStartButton, [this] { onStartClicked(); });
  app::SetClickHandler(c::kStopButton, [this] { m_session->StopGameAcceleration(); });
  app::SetClickHandler(c::kReturnButton, [this] { m_session->OnReturnClicked(); });
  // The mode buttons keep their rule; the session reads the choice from here, not from the buttons.
  app::MainWindowModel& model = shell.model();
  for (int k = 1; k <= 4; ++k) {
    app::SetClickHandler("超级按钮_模式" + std::to_string(k), [this, &model, k] {
      model.SelectMode(k);
      m_selectedMode = k;
    });
  }
  if (auto* timer = qobject_cast<QTimer*>(port.find(c::kElapsedTimer))) {
    timer->stop();  // started by the success page
    connect(timer, &QTimer::timeout, this, [this] { m_session->OnElapsedTick(); });
  } else {
    log::error("game", "the window has no elapsed-time timer");
  }
  // The tray's "停止加速": the game acceleration when it is active, else what was there before
  // (the network acceleration's stop); with nothing running the shell says "您还未加速！".
  hooks.stopAccelerationFromTray = [this, before = hooks.stopAccelerationFromTray] {
    if (m_session->stopFromTray()) return true;
    return before ? before() : false;
  };
}

GameSessionUi::~GameSessionUi() {
  m_session.reset();  // joins the workers while this host still takes their posts
}

void GameSessionUi::postToUi(std::function<void()> task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void GameSessionUi::postToUiAfter(int ms, std::function<void()> task) {
  QMetaObject::invokeMethod(
      this, [this, ms, task = std::move(task)] { QTimer::singleShot(ms, this, task); }, Qt::QueuedConnection);
}

void GameSessionUi::onStartClicked() {
  const nodes::GameNode node = nodes::currentGameNode();
  const games::CurrentGame game = games::currentGame();
  if (node.address.empty()) {
    log::warning("game", "the start button was clicked before a node was chosen");
    return;
  }
  m_session->startGameAcceleration(
      {node.name, node.address, node.userName, node.key, game.routeListUrl, game.iconBytes});
}

}  // namespace lanshu::ui
