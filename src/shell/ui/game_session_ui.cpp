#include "shell/ui/game_session_ui.h"

#include <QTimer>

#include "base/log.h"
#include "games/ui/picture_from_bytes.h"
#include "shell/game_page_controls.h"
#include "shell/ui/app_shell.h"
#include "text/gbk.h"
#include "widgets/on_click.h"
#include "widgets/skin_widgets.h"

namespace lanshu::ui {

namespace c = shell::game_page;

std::string ModeTextForStrategy(int strategy) {
  for (const tunnel::AccelerationMode& mode : tunnel::kAccelerationModes) {
    if (mode.strategy == strategy) return text::gbk(mode.name);
  }
  return text::gbk(tunnel::kAccelerationModes[1].name);  // no click yet: 超级按钮_模式2 is selected from the start
}

GameSessionFactory InProcessGameSession(session::ClientState& state, tunnel::GameTunnelServices services,
                                        tunnel::IpsecRepairActions* repair) {
  return [&state, services = std::move(services), repair](session::SessionHost& strand) {
    session::GameSessionParts parts;
    parts.host = &strand;
    parts.dialler = &state.dialler;
    parts.acceleration = &state.acceleration;
    parts.services = services;
    parts.repair = repair;
    parts.modeText = [&state] { return ModeTextForStrategy(state.acceleration.NetworkVpnStrategy.load()); };
    return std::make_unique<session::GameSession>(std::move(parts));
  };
}

GameSessionUi::GameSessionUi(AppShell& shell, shell::StartupHooks& hooks, session::FrontEndState& state,
                             const GameSessionFactory& makeSession)
    : m_state(state),
      m_host(shell.port()),
      m_presenter(shell.port(), [&shown = shell.shownPage()](session::GamePage page) {
        shown.show(static_cast<shell::Page>(shell::GamePageIndex(page)));
      }) {
  QtWindowPort& port = shell.port();
  // Game icons come in the kinds the back end serves (PNG, BMP, GIF, ICO, PCX, ...).
  port.setPictureBytesHandler([&port](const std::string& control, const std::string& bytes) {
    if (auto* box = qobject_cast<PictureBox*>(port.find(control))) {
      const QImage image = PictureFromBytes(bytes);
      box->setPicture(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    }
  });

  m_session = makeSession(m_host);
  // The success page names the mode selected here; a session that does not know it (the
  // service's) leaves the text empty.
  m_session->subscribe([this](const session::GameSessionView& view) {
    if (!view.modeText.empty() || view.page != session::GamePage::Success) {
      m_presenter.show(view);
      return;
    }
    session::GameSessionView shown = view;
    shown.modeText = ModeTextForStrategy(m_state.acceleration.NetworkVpnStrategy.load());
    m_presenter.show(shown);
  });

  OnClick(port, c::kStartButton, this, [this] { onStartClicked(); });
  OnClick(port, c::kStopButton, this, [this] { m_session->StopGameAcceleration(); });
  OnClick(port, c::kReturnButton, this, [this] { m_session->OnReturnClicked(); });
  // The tray's "停止加速": the game acceleration when it is active, else what was there before
  // (the network acceleration's stop); with nothing running the shell says "您还未加速！".
  hooks.stopAccelerationFromTray = [this, before = hooks.stopAccelerationFromTray] {
    if (m_session->stopFromTray()) return true;
    return before ? before() : false;
  };
  hooks.stopWorkers = [this, before = hooks.stopWorkers] {
    if (before) before();
    m_session->stopWorkers();
  };
}

GameSessionUi::~GameSessionUi() {
  m_session.reset();  // joins its workers while the host still takes their posts
}

void GameSessionUi::onStartClicked() {
  const nodes::GameNode node = m_state.nodes.currentGameNode();
  const games::CurrentGame game = m_state.currentGame.currentGame();
  if (node.address.empty()) {
    log::warning("game", "the start button was clicked before a node was chosen");
    return;
  }
  m_session->startGameAcceleration(
      {node.name, node.address, node.userName, node.key, game.routeListUrl, game.iconBytes});
}

}  // namespace lanshu::ui
