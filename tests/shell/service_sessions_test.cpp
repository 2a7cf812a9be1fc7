// The window's sessions in the service: without the service the pages say why and how to start it
// (on the page and once in a message box, through the real presenters), and the next start reaches
// a service that came up meanwhile, or came back after it was lost; the session then reached is a
// real one, driven through the wrapper.

#include <gtest/gtest.h>

#include "session/game_session.h"
#include "session/network_session.h"
#include "shell/game_page.h"
#include "shell/game_page_controls.h"
#include "shell/network_page.h"
#include "shell/service_sessions.h"
#include "support/manual_session_host.h"
#include "support/recording_window_port.h"
#include "support/test_client_state.h"
#include "text/gbk.h"

namespace lanshu::shell {
namespace {

namespace c = game_page;
using text::gbk;

const char* const kNoService = "无法连接加速服务，请先启动 lanshud 服务（sudo systemctl start lanshud）";

struct Attempts {
  int made = 0;
  bool up = false;    // the service answers
  bool lost = false;  // the service of the sessions made so far went away
  std::string refusal;
};

class ServiceSessionsTest : public ::testing::Test {
 protected:
  lanshu::testing::RecordingWindowPort port;
  lanshu::testing::ManualSessionHost host;
  lanshu::testing::TestClientState client;
  Attempts attempts;
  DefaultRandom random;

  template <class Control, class Make>
  auto connectWith(Make make) {
    return [this, make]() -> Result<std::unique_ptr<Control>> {
      ++attempts.made;
      if (!attempts.refusal.empty()) return Error{5, attempts.refusal};
      if (!attempts.up) return Error{2, ServiceUnreachableText()};
      return std::unique_ptr<Control>(make());
    };
  }
};

TEST_F(ServiceSessionsTest, GameStartWithoutTheServiceSaysSoAndReachesItLater) {
  session::GameSessionParts parts;
  parts.host = &host;
  parts.dialler = &client.state.dialler;
  parts.acceleration = &client.state.acceleration;
  parts.services.fetchGameRoutes = [](const std::string&) { return true; };
  int sessions = 0;
  ServiceGameSession game(connectWith<session::GameSessionControl>([&] {
                            ++sessions;
                            return std::make_unique<session::GameSession>(parts);
                          }),
                          [&] { return attempts.lost; });
  std::vector<int> pages;
  GamePagePresenter presenter(port, [&](session::GamePage page) { pages.push_back(GamePageIndex(page)); });
  game.subscribe([&](const session::GameSessionView& view) { presenter.show(view); });

  game.connectQuietly();  // the window's start: nothing said
  EXPECT_FALSE(game.connected());
  EXPECT_TRUE(port.messages.empty());
  EXPECT_FALSE(game.stopFromTray());

  const session::GameSessionTarget target{gbk("香港一线"), "127.0.0.1", "player", "node-key", "http://x/r.txt", ""};
  game.startGameAcceleration(target);
  EXPECT_EQ(game.state(), session::GameSessionState::Error);
  ASSERT_EQ(port.messages.size(), 1u);
  EXPECT_EQ(port.messages[0], kNoService);
  EXPECT_EQ(text::gbkToUtf8(port.text(c::kErrorText)), kNoService);
  EXPECT_EQ(text::gbkToUtf8(port.text(c::kStatus1)), "出错 准备高速通道");
  EXPECT_TRUE(port.isVisible(c::kReturnButton));
  EXPECT_EQ(pages.back(), c::kPageAccelerating);
  game.OnReturnClicked();
  EXPECT_EQ(pages.back(), c::kPageSingleGame);
  EXPECT_EQ(game.state(), session::GameSessionState::NotAccelerating);

  // Refused by the service: its own words.
  attempts.refusal = gbk("不允许的用户");
  game.startGameAcceleration(target);
  ASSERT_EQ(port.messages.size(), 2u);
  EXPECT_EQ(port.messages[1], "不允许的用户");

  // The service is up now: the start goes to the session reached, whose views the page shows.
  attempts.refusal.clear();
  attempts.up = true;
  game.startGameAcceleration(target);
  EXPECT_TRUE(game.connected());
  EXPECT_EQ(game.state(), session::GameSessionState::Preparing);
  EXPECT_EQ(text::gbkToUtf8(port.text(c::kStatus1)), "正在 准备高速通道...");
  EXPECT_EQ(port.messages.size(), 2u);
  const int made = attempts.made;
  game.StopGameAcceleration();
  EXPECT_EQ(game.state(), session::GameSessionState::NotAccelerating);
  EXPECT_EQ(pages.back(), c::kPageSingleGame);
  game.startGameAcceleration(target);
  EXPECT_EQ(attempts.made, made) << "one session, reached once";
  EXPECT_EQ(sessions, 1);

  // The service went away: the next start lets the old session go and reaches the service again.
  game.StopGameAcceleration();
  attempts.lost = true;
  attempts.up = false;
  game.startGameAcceleration(target);
  EXPECT_FALSE(game.connected());
  EXPECT_EQ(port.messages.back(), kNoService);
  attempts.lost = false;
  attempts.up = true;
  game.startGameAcceleration(target);
  EXPECT_TRUE(game.connected());
  EXPECT_EQ(sessions, 2);
  EXPECT_EQ(game.state(), session::GameSessionState::Preparing);
  game.stopWorkers();
  host.runReady();
}

TEST_F(ServiceSessionsTest, NetworkToggleWithoutTheServiceSaysSoAndKeepsTheInterval) {
  session::NetworkSession* reached = nullptr;
  ServiceNetworkSession network(connectWith<session::NetworkSessionControl>([&] {
    auto made =
        std::make_unique<session::NetworkSession>(session::ClientNetworkSessionParts(client.state, host, random, {}));
    reached = made.get();
    return made;
  }));
  NetworkPagePresenter presenter(port);
  network.subscribe([&](const session::NetworkSessionView& view) { presenter.show(view); });
  network.setAutoChangeInterval("12");

  for (int click = 1; click <= 2; ++click) {  // said each time, the same text again
    network.ToggleNetworkAcceleration();
    EXPECT_EQ(network.state(), session::NetworkSessionState::Off);
    ASSERT_EQ(port.messages.size(), static_cast<std::size_t>(click));
    EXPECT_EQ(port.messages.back(), kNoService);
    EXPECT_EQ(network.view().statusId, static_cast<std::uint64_t>(click));
  }
  EXPECT_FALSE(network.stopFromTray());

  attempts.up = true;
  network.connectQuietly();
  ASSERT_NE(reached, nullptr);
  EXPECT_EQ(reached->autoChangeInterval(), "12");
  network.setAutoChangeInterval("5");
  EXPECT_EQ(reached->autoChangeInterval(), "5");
  // Let go before its connection is replaced: the interval stays for the next session.
  network.forgetService();
  EXPECT_FALSE(network.connected());
  EXPECT_EQ(network.autoChangeInterval(), "5");
  network.connectQuietly();
  EXPECT_EQ(reached->autoChangeInterval(), "5");
  network.stopWorkers();
}

TEST_F(ServiceSessionsTest, NothingIsReachedAfterTheExitCleanUp) {
  attempts.up = true;
  ServiceGameSession game(connectWith<session::GameSessionControl>(
      []() -> std::unique_ptr<session::GameSessionControl> { return nullptr; }));
  game.stopWorkers();
  game.startGameAcceleration({});
  EXPECT_EQ(attempts.made, 0);
  EXPECT_TRUE(port.messages.empty());
}

}  // namespace
}  // namespace lanshu::shell
