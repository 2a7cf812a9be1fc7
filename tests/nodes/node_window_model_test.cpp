// The rules of the two node windows, with the lists, probes and settings injected and the posted
// tasks run on the test's thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "nodes/node_window_fixture.h"

namespace lanshu::nodes {
namespace {

using testing_support::NodeWindowRig;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

const std::string kForeignGame =
    "东京||10.0.0.1||u1||k1\r\n"
    "大阪||10.0.0.2||u2||k2\r\n"
    "首尔||10.0.0.3||u3||k3\r\n";
const std::string kDomesticGame =
    "上海||10.1.0.1||u||k\r\n"
    "东京||10.0.0.1||u1||k1\r\n";  // the same node as in the foreign list

NodeWindowRig& gameRig(NodeWindowRig& rig, bool autoChoice) {
  rig.server.lists[true] = text::gbk(kForeignGame);
  rig.server.lists[false] = text::gbk(kDomesticGame);
  rig.prober.latency = {{"10.0.0.1", 40}, {"10.0.0.2", 40}, {"10.0.0.3", 60}, {"10.1.0.1", 30}};
  rig.settings["JDXZ/auto"] = autoChoice ? "1" : "0";
  return rig;
}

TEST(GameNodeWindow, AutomaticChoiceTicksTheFirstFastestRow) {
  NodeWindowRig rig(NodeWindowKind::Game);
  gameRig(rig, true).open();
  EXPECT_TRUE(rig.window.foreignTab);
  EXPECT_FALSE(rig.window.domesticTab);
  EXPECT_TRUE(rig.window.autoChoice);
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.column(NodeColumn::Name), (Strings{"东京", "大阪", "首尔"}));
  EXPECT_EQ(rig.column(NodeColumn::Latency), (Strings{"40ms", "40ms", "60ms"}));
  EXPECT_EQ(rig.column(NodeColumn::Password), (Strings{"k1", "k2", "k3"}));  // the rows keep the keys for 确定
  EXPECT_EQ(rig.model->rows()[0].signalLevel, 1);
  EXPECT_EQ(rig.ticked(), (std::vector<int>{0}));  // "<": the earlier of the two 40 ms rows
  EXPECT_EQ(rig.model->chosenRow(), 0);

  // 关闭 after the automatic choice writes nothing; the label is rewritten from the unchanged node.
  EXPECT_TRUE(rig.model->closeClicked());
  rig.model->closed();
  EXPECT_EQ(rig.gameNode(), GameNode{});
  EXPECT_EQ(rig.mainView.gameLineUtf8(), "当前节点：");
  EXPECT_FALSE(rig.mainView.startEnabled());
}

TEST(GameNodeWindow, WithoutAutomaticChoiceNothingIsTickedAndConfirmAsks) {
  NodeWindowRig rig(NodeWindowKind::Game);
  gameRig(rig, false).open();
  ASSERT_TRUE(rig.settle());
  EXPECT_TRUE(rig.ticked().empty());
  EXPECT_FALSE(rig.model->confirmClicked());
  EXPECT_EQ(rig.messages(), (Strings{"请选择一个节点"}));

  // The user picks the third row: 确定 writes its four fields, and the main window shows them.
  rig.model->rowBecameCurrent(2);
  EXPECT_EQ(rig.ticked(), (std::vector<int>{2}));
  EXPECT_EQ(rig.window.selectionClears, 1);
  ASSERT_TRUE(rig.model->confirmClicked());
  rig.model->closed();
  EXPECT_EQ(rig.gameNode(), (GameNode{text::gbk("首尔"), "10.0.0.3", "u3", "k3"}));
  EXPECT_EQ(rig.mainView.gameLineUtf8(), "当前节点：首尔");
  EXPECT_TRUE(rig.mainView.startEnabled());
}

TEST(GameNodeWindow, WhileProbingCloseAndConfirmAskToWait) {
  NodeWindowRig rig(NodeWindowKind::Game);
  gameRig(rig, true);
  rig.prober.held = {"10.0.0.2"};
  rig.open();
  ASSERT_TRUE(rig.ui.pumpUntil([&] { return rig.rowCount() > 0 && rig.column(NodeColumn::Latency)[0] == "40ms"; }));
  EXPECT_TRUE(rig.model->testing());
  EXPECT_FALSE(rig.model->closeClicked());
  EXPECT_FALSE(rig.model->confirmClicked());  // nothing ticked yet
  rig.model->rowTicked(0);
  EXPECT_FALSE(rig.model->confirmClicked());  // ticked, but the probe runs
  EXPECT_EQ(rig.messages(), (Strings{"请等待测速完成。", "请选择一个节点", "请等待测速完成。"}));
  rig.prober.release();
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.ticked(), (std::vector<int>{0}));  // the user's tick stands
  EXPECT_TRUE(rig.model->confirmClicked());
}

TEST(GameNodeWindow, TicksBeforeTheListIsCompleteSkipTheProbe) {
  NodeWindowRig rig(NodeWindowKind::Game);
  gameRig(rig, true);
  // Hold the load right after it has posted the clearing of the list and its three rows.
  rig.ui.holdWorkerAfterPosts = 4;
  rig.open();
  ASSERT_TRUE(rig.ui.pumpUntilHeld());
  ASSERT_TRUE(rig.ui.pumpUntil([&] { return rig.rowCount() == 3; }));
  rig.model->rowBecameCurrent(1);
  rig.ui.release();
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.prober.askedCount(), 0u);
  EXPECT_EQ(rig.column(NodeColumn::Latency), (Strings{"...", "...", "..."}));
  EXPECT_TRUE(rig.model->confirmClicked());
  EXPECT_EQ(rig.gameNode().address, "10.0.0.2");
}

TEST(GameNodeWindow, TicksFollowTheThreeRules) {
  NodeWindowRig rig(NodeWindowKind::Game);
  gameRig(rig, false).open();
  ASSERT_TRUE(rig.settle());
  // What the user does, and the boxes ticked and the chosen row after it.
  struct Step {
    const char* what;
    char action;  // c: row becomes current, t: box ticked, u: box cleared
    int row;
    std::vector<int> ticked;
    int chosen;
  };
  const Step steps[] = {
      {"ticking the first box with none chosen", 't', 0, {0}, 0},
      {"ticking another box moves the choice", 't', 2, {2}, 2},
      {"clearing the only ticked box ticks it again", 'u', 2, {2}, 2},
      {"a row that becomes current is the only one ticked", 'c', 1, {1}, 1},
      {"ticking a second box while one is chosen", 't', 0, {0}, 0},
  };
  for (const auto& s : steps) {
    if (s.action == 'c') rig.model->rowBecameCurrent(s.row);
    if (s.action == 't') rig.model->rowTicked(s.row);
    if (s.action == 'u') rig.model->rowUnticked(s.row);
    EXPECT_EQ(rig.ticked(), s.ticked) << s.what;
    EXPECT_EQ(rig.model->chosenRow(), s.chosen) << s.what;
  }
}

TEST(GameNodeWindow, TabsReloadAndClearTheChoice) {
  NodeWindowRig rig(NodeWindowKind::Game);
  gameRig(rig, true).open();
  ASSERT_TRUE(rig.settle());
  ASSERT_EQ(rig.model->chosenRow(), 0);  // 东京
  // The same node stands first in the domestic list too; the click still clears the choice.
  rig.model->tabClicked(false);
  EXPECT_EQ(rig.model->chosenRow(), -1);
  EXPECT_TRUE(rig.window.domesticTab);
  EXPECT_FALSE(rig.window.foreignTab);
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.column(NodeColumn::Name), (Strings{"上海", "东京"}));
  EXPECT_EQ(rig.model->chosenRow(), 0);  // 上海, 30 ms

  // The tab already checked loads again, probes again and clears the choice.
  const size_t probes = rig.prober.askedCount();
  rig.model->tabClicked(false);
  EXPECT_EQ(rig.model->chosenRow(), -1);
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.prober.askedCount(), probes + 2);
  EXPECT_EQ(rig.server.fetches, 3);
}

TEST(GameNodeWindow, TwoQuickTabClicksShowOnlyTheSecondLoad) {
  NodeWindowRig rig(NodeWindowKind::Game);
  gameRig(rig, true);
  rig.server.holdNext = true;  // the first load (foreign) hangs in its fetch
  rig.open();
  ASSERT_TRUE(rig.ui.pumpUntil([&] { return rig.server.fetchCount() == 1; }));
  rig.model->tabClicked(false);  // domestic: served at once
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.column(NodeColumn::Name), (Strings{"上海", "东京"}));
  EXPECT_EQ(rig.ticked(), (std::vector<int>{0}));
  // The first load ends late: its rows, probes and choice are dropped.
  rig.server.release();
  rig.ui.pumpUntil([] { return false; }, 300ms);  // runs whatever it posts
  EXPECT_EQ(rig.column(NodeColumn::Name), (Strings{"上海", "东京"}));
  EXPECT_EQ(rig.ticked(), (std::vector<int>{0}));
  EXPECT_FALSE(rig.model->testing());
}

TEST(GameNodeWindow, TestingStaysUntilTheLastLoadHasProbed) {
  NodeWindowRig rig(NodeWindowKind::Game);
  gameRig(rig, false);
  rig.prober.held = {"10.1.0.1"};  // the domestic list's first node answers late
  rig.open();
  ASSERT_TRUE(rig.settle());  // the foreign load ends
  rig.model->tabClicked(false);
  rig.model->tabClicked(true);  // the foreign list again, while the domestic probe hangs
  rig.model->tabClicked(false);
  ASSERT_TRUE(rig.ui.pumpUntil([&] { return rig.rowCount() == 2; }));
  EXPECT_TRUE(rig.model->testing());
  rig.prober.release();
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.column(NodeColumn::Latency), (Strings{"30ms", "40ms"}));
}

TEST(GameNodeWindow, ClosingStopsTheProbesAndDropsTheirResults) {
  NodeWindowRig rig(NodeWindowKind::Game);
  std::string list;
  const auto address = [](int i) { return "10.2." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1); };
  for (int i = 1; i <= kMaxProbesInFlight + 32; ++i) list += "n" + std::to_string(i) + "||" + address(i) + "||u||k\r\n";
  rig.server.lists[true] = list;
  for (int i = 1; i <= kMaxProbesInFlight; ++i) rig.prober.held.push_back(address(i));
  rig.settings["JDXZ/auto"] = "1";
  rig.open();
  const auto inFlight = static_cast<std::size_t>(kMaxProbesInFlight);
  ASSERT_TRUE(rig.ui.pumpUntil([&] { return rig.prober.askedCount() == inFlight; }));
  rig.model->closed();  // (the window went another way than 关闭)
  rig.prober.release();
  rig.ui.pumpUntil([&] { return !rig.model->testing(); });
  EXPECT_EQ(rig.prober.askedCount(), inFlight);  // those running ended; no more started
  EXPECT_TRUE(rig.ticked().empty());
  for (const auto& latency : rig.column(NodeColumn::Latency)) EXPECT_EQ(latency, "...");
}

TEST(GameNodeWindow, ListsOnlyFourFieldLinesCutAtCrLf) {
  NodeWindowRig rig(NodeWindowKind::Game);
  rig.server.lists[true] =
      "a||1.0.0.1||u||k\r\nb||1.0.0.2||u||k\r\nc||1.0.0.3||u||k\r\nbad||1.0.0.9||u\r\n"
      "d||1.0.0.4||u||k\r\ne||1.0.0.5||u||k||0\r\nf||1.0.0.6||u||k\r\nlf||1.0.0.7||u||k\ng||1.0.0.8||u||k";
  rig.open();
  ASSERT_TRUE(rig.settle());
  // The LF alone does not end a line here: "lf...\ng..." is one line of seven fields.
  EXPECT_EQ(rig.column(NodeColumn::Name), (Strings{"a", "b", "c", "d", "f"}));
  EXPECT_EQ(rig.column(NodeColumn::Address)[3], "1.0.0.4");
  EXPECT_EQ(rig.column(NodeColumn::UserName)[4], "u");
}

TEST(NodeWindows, AutomaticChoiceSettingIsStoredAtOnce) {
  struct Case {
    NodeWindowKind kind;
    const char* key;
    const char* stored;  // nullptr: nothing stored
    bool on;
  };
  const Case cases[] = {{NodeWindowKind::Game, "JDXZ/auto", nullptr, false},
                        {NodeWindowKind::Game, "JDXZ/auto", "0", false},
                        {NodeWindowKind::Game, "JDXZ/auto", "1", true},
                        {NodeWindowKind::Network, "WLJD/auto", "yes", true},
                        {NodeWindowKind::Network, "WLJD/auto", "", true}};
  for (const auto& c : cases) {
    NodeWindowRig rig(c.kind);
    if (c.stored != nullptr) rig.settings[c.key] = c.stored;
    rig.open();
    EXPECT_EQ(rig.window.autoChoice, c.on) << c.key << "=" << (c.stored ? c.stored : "-");
    rig.model->autoChoiceClicked();
    rig.model->autoChoiceClicked();
    const std::string first = std::string(c.key) + (c.on ? "=0" : "=1");
    const std::string second = std::string(c.key) + (c.on ? "=1" : "=0");
    EXPECT_EQ(rig.settingWrites, (Strings{first, second}));
    EXPECT_EQ(rig.window.autoChoice, c.on);
    ASSERT_TRUE(rig.settle());
  }
}

const std::string kDomesticNetwork =
    "拨号一||10.3.0.1||nu||np||0\r\n"
    "代理一||10.3.0.2||su||sp||1080\r\n"
    "游戏行||10.3.0.9||u||k\r\n";

TEST(NetworkNodeWindow, ConfirmChecksTheLineKindAgainstTheMode) {
  NodeWindowRig rig(NodeWindowKind::Network);
  rig.server.lists[false] = text::gbk(kDomesticNetwork);
  rig.prober.latency = {{"10.3.0.1", 20}, {"10.3.0.2", 10}};
  rig.settings["WLJD/auto"] = "1";
  rig.open();
  EXPECT_TRUE(rig.window.domesticTab);  // the network window starts on the domestic list
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.column(NodeColumn::Port), (Strings{"0", "1080"}));
  EXPECT_EQ(rig.ticked(), (std::vector<int>{1}));  // the S5 line is the fastest
  EXPECT_EQ(rig.kept(), text::gbk(kDomesticNetwork));

  struct Case {
    bool programProxy;
    int row;
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {{false, 1, "您选择的是全局或海外代理，请选择非S5线路。"},
                        {true, 0, "您选择的是指定程序代理，请选择S5线路。"},
                        {true, 1, nullptr},
                        {false, 0, nullptr}};
  for (const auto& c : cases) {
    rig.window.messages.clear();
    rig.mainView.setProgramProxyMode(c.programProxy);
    rig.model->rowBecameCurrent(c.row);
    EXPECT_EQ(rig.model->confirmClicked(), c.message == nullptr) << c.row;
    EXPECT_EQ(rig.messages(), c.message ? Strings{c.message} : Strings{}) << c.row;
  }
  EXPECT_EQ(rig.networkNode(), (NetworkNode{text::gbk("拨号一"), "10.3.0.1", "nu", "np", "0"}));

  // After closing: the labels, the latency probed off the UI thread, the proxy line sent again.
  rig.model->closed();
  EXPECT_EQ(rig.mainView.networkNodeUtf8(), "拨号一");
  EXPECT_EQ(rig.mainView.delayUtf8(), "...");
  ASSERT_TRUE(rig.ui.pumpUntil([&] { return rig.mainView.delayUtf8() == "20"; }));
  ASSERT_EQ(rig.resent.size(), 1u);
  EXPECT_EQ(rig.resent[0].address, "10.3.0.1");
}

TEST(NetworkNodeWindow, KeptListTextIsTheLastRequestedLoads) {
  NodeWindowRig rig(NodeWindowKind::Network);
  rig.server.lists[false] = "domestic";
  rig.server.lists[true] = "foreign";
  rig.server.holdNext = true;  // the first (domestic) load ends after the second
  rig.open();
  ASSERT_TRUE(rig.ui.pumpUntil([&] { return rig.server.fetchCount() == 1; }));
  rig.model->tabClicked(true);
  ASSERT_TRUE(rig.settle());
  rig.server.release();
  rig.ui.pumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(rig.kept(), "foreign");
}

TEST(NetworkNodeWindow, EmptyListAnswersChooseANode) {
  NodeWindowRig rig(NodeWindowKind::Network);
  rig.open();
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.rowCount(), 0);
  EXPECT_FALSE(rig.model->confirmClicked());
  EXPECT_EQ(rig.messages(), (Strings{"请选择一个节点"}));
}

TEST(GameNodeWindow, StoppedWorkersDropTheirResultsAndNoneStartsAfter) {
  NodeWindowRig rig(NodeWindowKind::Game);
  gameRig(rig, true);
  rig.prober.held = {"10.0.0.1"};
  rig.open();
  ASSERT_TRUE(rig.ui.pumpUntil([&] { return rig.prober.askedCount() == 3; }));
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    rig.prober.release();  // the probe held by the load ends; stopWorkers joins it
  });
  rig.model->stopWorkers();  // the exit clean-up
  releaser.join();
  rig.ui.pumpUntil([] { return false; }, 200ms);
  for (const auto& latency : rig.column(NodeColumn::Latency)) EXPECT_EQ(latency, "...");
  EXPECT_TRUE(rig.ticked().empty());
  rig.model->tabClicked(false);
  rig.ui.pumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(rig.server.fetchCount(), 1);
}

// 确定 copies the chosen row's fields byte for byte as the list had them, also bytes that are no
// GBK text (a lead byte with an invalid trail byte, bytes that lead nothing) and would not come
// back from a display text.
TEST(NodeWindows, ConfirmTakesTheChosenRowsBytesAsListed) {
  const std::string name = "\xb6\xab\xbe\xa9\x81\x7f";  // "东京" and a lead byte without its trail
  const std::string user = "u\xff\x41";
  const std::string secret = "k\xff\xfe\x81\x30";
  for (const std::string& field : {name, user, secret}) ASSERT_NE(text::utf8ToGbk(text::gbkToUtf8(field)), field);
  NodeWindowRig game(NodeWindowKind::Game);
  game.server.lists[true] = "a||10.0.0.1||u||k\r\n" + name + "||10.0.0.2||" + user + "||" + secret + "\r\n";
  game.open();
  ASSERT_TRUE(game.settle());
  game.model->rowBecameCurrent(1);
  ASSERT_EQ(game.rowCount(), 2);
  ASSERT_TRUE(game.model->confirmClicked());
  EXPECT_EQ(game.gameNode(), (GameNode{name, "10.0.0.2", user, secret}));

  NodeWindowRig network(NodeWindowKind::Network);
  network.server.lists[false] = name + "||10.3.0.1||" + user + "||" + secret + "||0\r\nb||10.3.0.2||u||p||0\r\n";
  network.open();
  ASSERT_TRUE(network.settle());
  network.model->rowTicked(0);
  ASSERT_TRUE(network.model->confirmClicked());
  EXPECT_EQ(network.networkNode(), (NetworkNode{name, "10.3.0.1", user, secret, "0"}));
}

// The rows tell their window what changed, so that a view over them never reads stale rows.
TEST(NodeWindows, RowChangesAreAnnouncedToTheWindow) {
  NodeWindowRig rig(NodeWindowKind::Game);
  gameRig(rig, true).open();
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.window.appended, 3);
  const int resets = rig.window.resets;
  EXPECT_GE(resets, 1);
  const int changes = rig.window.changes;
  rig.model->rowTicked(2);  // ticks 2, unticks the automatic choice 0
  EXPECT_EQ(rig.window.changes, changes + 2);
  rig.model->tabClicked(false);
  EXPECT_EQ(rig.window.resets, resets + 1);
  EXPECT_EQ(rig.rowCount(), 0);
  ASSERT_TRUE(rig.settle());
}

}  // namespace
}  // namespace lanshu::nodes
