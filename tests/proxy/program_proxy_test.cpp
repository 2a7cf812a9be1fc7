// The program list and the program proxy's start, refresh and stop, with an in-process peer that
// reads each message line as the proxy tool does and answers it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "nodes/current_nodes.h"
#include "platform/proxy_tool_socket.h"
#include "proxy/program_proxy.h"
#include "proxy/proxy_message.h"
#include "support/map_settings.h"
#include "support/proxy_listeners.h"
#include "support/scratch_dir.h"
#include "text/gbk.h"

namespace lanshu::proxy {
namespace {

using namespace std::chrono_literals;

// Decodes every message line (on the sender's worker) and records the command; acknowledges
// unless told otherwise.
class InProcessPeer : public ProxyTransport {
 public:
  Delivery delivery = Delivery::Answered;
  bool acknowledge = true;

  Answer deliver(const std::string& line, std::chrono::steady_clock::time_point, std::stop_token) override {
    std::lock_guard lock(m_mutex);
    if (delivery != Delivery::Answered) return {delivery};
    const auto message = ParseMessageLine(line);
    EXPECT_TRUE(message.has_value()) << line;
    if (!message) return {Delivery::NoAnswer};
    const auto fields = DecodeWParam(message->wParam, std::nullopt);
    EXPECT_TRUE(fields.has_value() && fields->processIdText == "4321" &&
                fields->descriptorLength == message->descriptor.size())
        << line;
    m_commands.push_back(text::gbkToUtf8(message->command));
    return {Delivery::Answered, acknowledge ? kReplyAcknowledged : kReplyUnanswered};
  }
  std::vector<std::string> commands() {
    std::lock_guard lock(m_mutex);
    return m_commands;
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_commands.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_commands;  // UTF-8
};

// The list's calls in order, and the rows as a view reads them then.
class RecordingList : public ProgramListView {
 public:
  const ProgramProxy* proxy = nullptr;
  std::vector<std::string> calls;
  void rowsReset() override { calls.push_back("reset"); }
  void rowAppended(int row) override { calls.push_back("appended " + std::to_string(row)); }
  void rowRemoved(int row) override { calls.push_back("removed " + std::to_string(row)); }
  void rowsChanged() override { calls.push_back("changed"); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& r : proxy->programRows().rows())
      out.push_back(text::gbkToUtf8(r.name) + " " + text::gbkToUtf8(r.status));
    return out;
  }
};

// What a start or stop showed last (UTF-8), and the start button's faces in order.
class RecordingStatus : public ProgramProxyView {
 public:
  std::string line;
  std::string trayTip;
  std::vector<tunnel::NetworkButton> faces;
  void showStatus(const std::string& text) override { line = text::gbkToUtf8(text); }
  void showNetworkButton(tunnel::NetworkButton face) override { faces.push_back(face); }
  void showTrayTip(const std::string& text) override { trayTip = text::gbkToUtf8(text); }
};

class ProgramProxyTest : public ::testing::Test {
 protected:
  ProgramProxyTest() : sender(peer, [] { return std::uint64_t{4321}; }) {}

  ProgramProxy make(char separator = '/') {
    ProgramProxyParts parts;
    parts.status = status;
    parts.view = &list;
    parts.sender = &sender;
    parts.nodes = &nodes;
    parts.acceleration = &state;
    parts.settings = &settings;
    parts.pathSeparator = separator;
    parts.probe = [](const std::string&) { return 7; };
    return ProgramProxy(std::move(parts));
  }

  // What the peer got once everything queued so far has gone out.
  std::vector<std::string> commands() {
    EXPECT_TRUE(sender.flush(5s));
    return peer.commands();
  }

  InProcessPeer peer;
  ProxyCommandSender sender;
  std::shared_ptr<RecordingStatus> status = std::make_shared<RecordingStatus>();
  RecordingList list;
  nodes::CurrentNodes nodes;
  tunnel::AccelerationState state;
  lanshu::testing::MapSettings settings;
};

TEST_F(ProgramProxyTest, TheListComesFromTheSettingsAndIsAnnouncedInOrder) {
  struct Case {
    std::string value;
    char separator;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"C:\\a\\x.exe|D:\\y.exe|", '\\', {"x.exe 未代理", "y.exe 未代理"}},
      {"/usr/bin/a|/opt/游戏 b/run.sh|", '/', {"a 未代理", "run.sh 未代理"}},
      {"plain|", '/', {"plain 未代理"}},
      {"", '/', {}},
  };
  for (const auto& c : cases) {
    settings["EXE/lujing"] = text::gbk(c.value);
    peer.clear();
    ProgramProxy proxy = make(c.separator);
    list.proxy = &proxy;
    list.calls.clear();
    proxy.LoadProgramList();
    EXPECT_EQ(list.names(), c.rows) << c.value;
    EXPECT_EQ(list.calls, std::vector<std::string>{"reset"}) << c.value;
    std::vector<std::string> expected;
    for (const auto& row : proxy.rows()) expected.push_back("添加路径|" + text::gbkToUtf8(row.path) + "|1|2|3|4|5");
    EXPECT_EQ(commands(), expected) << c.value;
  }
}

TEST_F(ProgramProxyTest, AddAndRemoveAreStoredAtOnce) {
  ProgramProxy proxy = make();
  proxy.addProgram("/usr/bin/a");
  proxy.addProgram("/usr/bin/a");  // the same path may stand twice
  proxy.addProgram("/opt/b");
  proxy.addProgram("");  // no path: nothing
  EXPECT_EQ(settings["EXE/lujing"], "/usr/bin/a|/usr/bin/a|/opt/b|");
  EXPECT_EQ(commands().size(), 3u);
  proxy.chooseProgram(1);
  proxy.removeChosenProgram();
  EXPECT_EQ(settings["EXE/lujing"], "/usr/bin/a|/opt/b|");
  proxy.removeChosenProgram();  // the removed row was the chosen one: none is now
  proxy.chooseProgram(2);       // no such row
  proxy.removeChosenProgram();
  EXPECT_EQ(proxy.rows().size(), 2u);
  EXPECT_EQ(settings.writes.size(), 4u) << "a remove that removed nothing stores nothing";
  EXPECT_EQ(commands().size(), 3u) << "removing tells the tool nothing";
  EXPECT_EQ(list.calls, (std::vector<std::string>{"appended 0", "appended 1", "appended 2", "removed 1"}));
}

TEST_F(ProgramProxyTest, StartSendsThePathsThenTheLineAndStopResetsTheRows) {
  settings["EXE/lujing"] = "/usr/bin/a|/opt/b|";
  nodes.setCurrentNetworkNode({text::gbk("香港S5"), "127.0.0.5", "u1", "s3cret", "1080"});
  ProgramProxy proxy = make();
  list.proxy = &proxy;
  proxy.LoadProgramList();
  ASSERT_TRUE(sender.flush(5s));
  peer.clear();

  proxy.onRefreshTick();
  EXPECT_TRUE(commands().empty()) << "nothing is refreshed while the proxy is off";

  proxy.StartProgramProxy();
  EXPECT_EQ(commands(), (std::vector<std::string>{"添加路径|/usr/bin/a|1|2|3|4|5", "添加路径|/opt/b|1|2|3|4|5",
                                                  "添加代理|u1|s3cret|127.0.0.5|1080"}));
  EXPECT_EQ(status->line, "代理成功！ 延迟：7");
  EXPECT_EQ(state.NetworkMode.load(), tunnel::NetworkMode::ProgramProxy);
  EXPECT_EQ(state.networkButton.load(), tunnel::NetworkButton::Stop);
  EXPECT_EQ(status->faces, (std::vector<tunnel::NetworkButton>{tunnel::NetworkButton::Stop}));
  EXPECT_EQ(status->trayTip, "加速成功！ 加速线路：香港S5");

  peer.clear();
  proxy.onRefreshTick();
  EXPECT_TRUE(sender.flush(5s));
  proxy.onRefreshTick();
  EXPECT_EQ(commands(), (std::vector<std::string>(2, "获取数据|1|2|3|4|5")));

  proxy.StopProgramProxy();
  EXPECT_EQ(state.NetworkMode.load(), tunnel::NetworkMode::Off);
  EXPECT_EQ(state.networkButton.load(), tunnel::NetworkButton::Start);
  EXPECT_EQ(status->faces.back(), tunnel::NetworkButton::Start);
  EXPECT_EQ(list.names(), (std::vector<std::string>{"a 未代理", "b 未代理"}));
  EXPECT_EQ(list.calls.back(), "changed");
  peer.clear();
  proxy.onRefreshTick();
  EXPECT_TRUE(commands().empty());
}

TEST_F(ProgramProxyTest, AStartTheToolDidNotAcknowledgeIsAFailure) {
  nodes.setCurrentNetworkNode({"s5", "127.0.0.5", "u1", "p", "1080"});
  ProgramProxy proxy = make();
  const struct {
    Delivery delivery;
    bool acknowledge;
    const char* status;
  } cases[] = {
      {Delivery::ToolAbsent, true, "代理失败：代理工具未运行"},
      {Delivery::NoAnswer, true, "代理失败：代理工具未响应"},
      {Delivery::Answered, false, "代理失败：代理工具未响应"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(sender.flush(5s));
    peer.delivery = c.delivery;
    peer.acknowledge = c.acknowledge;
    status->faces.clear();
    proxy.StartProgramProxy();
    EXPECT_EQ(status->line, c.status);
    EXPECT_EQ(state.NetworkMode.load(), tunnel::NetworkMode::Off);
    EXPECT_EQ(state.networkButton.load(), tunnel::NetworkButton::Start);
    EXPECT_EQ(status->faces, (std::vector<tunnel::NetworkButton>{tunnel::NetworkButton::Start}));
    EXPECT_EQ(status->trayTip, "") << "a failed start leaves the tray tip alone";
  }
}

TEST_F(ProgramProxyTest, AChosenNodeIsSentAgainOnlyWhileTheProxyRuns) {
  ProgramProxy proxy = make();
  const nodes::NetworkNode node{"s5", "127.0.0.6", "u2", "p2", "1081"};
  proxy.resendProxyLine(node);
  EXPECT_TRUE(commands().empty());
  state.NetworkMode.store(tunnel::NetworkMode::ProgramProxy);
  proxy.resendProxyLine(node);
  EXPECT_EQ(commands(), (std::vector<std::string>{"添加代理|u2|p2|127.0.0.6|1081"}));
}

// A tool that takes no connection (its backlog full) or takes it and never answers, over the real
// socket: the UI thread's calls only queue and return at once, the start's own command ends as
// not acknowledged within its bound although commands for the hanging tool are queued before it,
// ticks do not pile up, and the sender's end does not wait for the tool.
TEST(ProgramProxyWithAHangingTool, TheUiThreadNeverWaitsAndTheStartWaitsOnlyItsBound) {
  enum class Kind { Stalled, Silent };
  for (const Kind kind : {Kind::Stalled, Kind::Silent}) {
    SCOPED_TRACE(kind == Kind::Stalled ? "stalled" : "silent");
    lanshu::testing::ScratchDir dir;
    const std::string socket = dir / "KingSockets5.sock";
    std::optional<lanshu::testing::StalledListener> stalled;
    std::optional<lanshu::testing::SilentListener> silent;
    if (kind == Kind::Stalled) {
      ASSERT_TRUE(stalled.emplace(socket).ok());
    } else {
      ASSERT_TRUE(silent.emplace(socket).ok());
    }
    const auto transport = platform::MakeProxyToolSocket(socket);
    const SendBounds bounds{300ms, 200ms};
    std::optional<ProxyCommandSender> sender;
    sender.emplace(
        *transport, [] { return std::uint64_t{4321}; }, bounds);
    RecordingList list;
    nodes::CurrentNodes nodes;
    nodes.setCurrentNetworkNode({"s5", "127.0.0.5", "u1", "p", "1080"});
    tunnel::AccelerationState state;
    auto status = std::make_shared<RecordingStatus>();
    ProgramProxyParts parts;
    parts.status = status;
    parts.view = &list;
    parts.sender = &*sender;
    parts.nodes = &nodes;
    parts.acceleration = &state;
    lanshu::testing::MapSettings stored;
    stored["EXE/lujing"] = "/a|/b|/c|";
    parts.settings = &stored;
    ProgramProxy proxy(std::move(parts));

    // The UI thread: start-up's announcement, ticks while the proxy runs, an added program.
    auto start = std::chrono::steady_clock::now();
    proxy.LoadProgramList();
    state.NetworkMode.store(tunnel::NetworkMode::ProgramProxy);
    for (int i = 0; i < 10; ++i) proxy.onRefreshTick();
    proxy.addProgram("/d");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);

    // The network page's worker: the start waits for its own command only, from its queuing.
    state.NetworkMode.store(tunnel::NetworkMode::Off);
    start = std::chrono::steady_clock::now();
    proxy.StartProgramProxy();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, bounds.usual - 20ms);
    EXPECT_LT(took, bounds.usual + 700ms);
    EXPECT_EQ(status->line, "代理失败：代理工具未响应");
    EXPECT_EQ(state.NetworkMode.load(), tunnel::NetworkMode::Off);

    if (silent) {
      // 3 + 1 announced, the 10 ticks as one, 4 paths of the start; its abandoned line never goes.
      EXPECT_TRUE(sender->flush(10s));
      EXPECT_EQ(silent->accepted(), 9);
      proxy.onRefreshTick();  // the proxy is off: nothing
      EXPECT_TRUE(sender->flush(1s));
      EXPECT_EQ(silent->accepted(), 9);
    }
    // More work for the hanging tool, then the end: it does not wait for the queue or the tool.
    for (int i = 0; i < 5; ++i) proxy.addProgram("/e");
    start = std::chrono::steady_clock::now();
    sender.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
  }
}

}  // namespace
}  // namespace lanshu::proxy
