// The automatic node choice belongs to the page it was started for: open game A (its choice is
// slow), go back, open game B; B's page must show B's region's node, and A's late result is
// dropped. The choices run on the program's workers; results come back through the port's posted
// tasks, which this test runs on its own thread as the UI thread would.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/workers.h"
#include "games/current_game.h"
#include "nodes/game_node_choice.h"
#include "nodes/recording_node_views.h"
#include "platform/icmp_probe.h"
#include "support/icmp/icmp_node_network.h"
#include "text/gbk.h"

namespace lanshu::nodes {
namespace {

using namespace std::chrono_literals;

// A main window whose posted tasks wait for the test's "UI thread" (runPosted), like the Qt port's.
class QueuedView : public testing_support::RecordingMainNodeView {
 public:
  void postTask(std::function<void()> task) override {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_posted.notify_all();
  }
  // Waits until `count` tasks have been posted in all, running each as it comes.
  bool runPosted(int count, std::chrono::milliseconds within = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (m_ran < count) {
      std::function<void()> task;
      {
        std::unique_lock lock(m_mutex);
        if (!m_posted.wait_until(lock, deadline, [&] { return !m_tasks.empty(); })) return false;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      task();
      ++m_ran;
    }
    return true;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_posted;
  std::deque<std::function<void()>> m_tasks;
  int m_ran = 0;
};

// Serves the foreign list (game A's region) and the domestic list (game B's) by URL.
web::Fetch listsFetch(const std::string& foreignList, const std::string& domesticList) {
  return
      [=](const std::string& url) { return url.find("guowailist") != std::string::npos ? foreignList : domesticList; };
}

games::CurrentGame game(const char* key, const char* region) { return {key, key, "", region, "", true}; }

struct Client {
  QueuedView window;
  CurrentNodes nodes;
  games::CurrentGameSlot currentGame;
  base::Workers workers;  // last: joined before the rest goes
};

// The RC4 key is empty, so the injected fetch's text is the list itself.
TEST(NodeChoicePages, ALateChoiceForALeftPageIsDropped) {
  Client client;
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool releaseA = false;
  const Prober probe = [&](const std::string& address) {
    if (address == "10.0.0.1") {  // game A's node answers only when the test lets it
      std::unique_lock lock(gateMutex);
      gateChanged.wait(lock, [&] { return releaseA; });
      return 20;
    }
    return 30;
  };
  const GameNodeChoice choice{client.window,  client.nodes,
                              client.workers, NodeListSource{"http://127.0.0.1:1", ""},
                              probe,          listsFetch("A-node||10.0.0.1||ua||ka\n", "B-node||10.0.0.2||ub||kb\n")};

  const games::CurrentGame a = game("1", "1");  // foreign
  StartChooseGameNode(!a.regionIsChina(), client.currentGame.open(a), choice);
  client.currentGame.leave();                   // back to the list
  const games::CurrentGame b = game("2", "0");  // domestic
  StartChooseGameNode(!b.regionIsChina(), client.currentGame.open(b), choice);

  ASSERT_TRUE(client.window.runPosted(1));  // B's choice
  EXPECT_EQ(client.window.gameLineUtf8(), "当前节点：B-node");
  EXPECT_EQ(client.nodes.currentGameNode().address, "10.0.0.2");
  {
    std::lock_guard lock(gateMutex);
    releaseA = true;
  }
  gateChanged.notify_all();
  ASSERT_TRUE(client.window.runPosted(2));  // A's, late
  EXPECT_EQ(client.window.gameLineUtf8(), "当前节点：B-node");
  EXPECT_EQ(client.nodes.currentGameNode().address, "10.0.0.2");
  EXPECT_TRUE(client.window.startEnabled());

  // Leaving B's page before its result arrives drops that too; the node stays B's.
  StartChooseGameNode(false, client.currentGame.open(game("3", "0")), choice);
  client.currentGame.leave();
  ASSERT_TRUE(client.window.runPosted(3));
  EXPECT_EQ(client.window.gameLineUtf8(), "当前节点：测速中...");
  EXPECT_EQ(client.nodes.currentGameNode().address, "10.0.0.2");
}

// The same over real ICMP: A's list starts with a silent node (0.9 s) before its answering one;
// B's one node answers in 40 ms. B's page opens while A's choice still probes.
TEST(NodeChoicePages, OverIcmpBsPageShowsBsRegionsNode) {
  LANSHU_REQUIRE_NETNS();
  testing::IcmpNodeNetwork net({{"10.77.4.1", "silent"}, {"10.77.4.2", "40"}, {"10.77.4.3", "40"}});
  ASSERT_TRUE(net.ok());
  Client client;
  const Prober probe = [&net](const std::string& address) {
    testing::NetNamespace::Enter inside(net.ns());  // on the worker: its probes go to the namespace
    return platform::ProbeNode(address);
  };
  const GameNodeChoice choice{client.window,
                              client.nodes,
                              client.workers,
                              NodeListSource{"http://127.0.0.1:1", ""},
                              probe,
                              listsFetch(text::gbk("东京||10.77.4.1||ua||ka\n纽约||10.77.4.2||ua||ka\n"),
                                         text::gbk("上海||10.77.4.3||ub||kb\n"))};

  StartChooseGameNode(true, client.currentGame.open(game("1", "1")), choice);
  std::this_thread::sleep_for(100ms);  // A is inside its silent probe
  client.currentGame.leave();
  StartChooseGameNode(false, client.currentGame.open(game("2", "0")), choice);

  ASSERT_TRUE(client.window.runPosted(2));
  EXPECT_EQ(client.window.gameLineUtf8(), "当前节点：上海");
  EXPECT_EQ(client.nodes.currentGameNode().address, "10.77.4.3");
}

}  // namespace
}  // namespace lanshu::nodes
