// The program list and the program proxy's start, refresh and stop, with an in-process peer that
// reads each message out of this process's memory as the proxy tool does and acknowledges it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "nodes/current_nodes.h"
#include "proxy/program_proxy.h"
#include "proxy/proxy_message.h"
#include "support/map_settings.h"
#include "text/gbk.h"

namespace lanshu::proxy {
namespace {

// Decodes every message from this process's memory (the addresses are ours) and records the
// command; acknowledges unless told otherwise.
class InProcessPeer : public ProxyTransport {
 public:
  Delivery delivery = Delivery::Answered;
  bool acknowledge = true;
  std::vector<std::string> commands;  // UTF-8

  Delivery deliver(std::uint32_t wParam, std::uintptr_t lParam) override {
    if (delivery != Delivery::Answered) return delivery;
    const auto fields = DecodeWParam(wParam, std::nullopt);
    EXPECT_TRUE(fields.has_value());
    const std::string descriptorText(reinterpret_cast<const char*>(lParam), fields->descriptorLength);
    const auto descriptor = ParseDescriptor(descriptorText);
    EXPECT_TRUE(descriptor.has_value()) << descriptorText;
    commands.push_back(text::gbkToUtf8(
        std::string(reinterpret_cast<const char*>(descriptor->commandAddress), descriptor->commandLength)));
    if (acknowledge) *reinterpret_cast<unsigned char*>(descriptor->replyCellAddress) = kReplyAcknowledged;
    return Delivery::Answered;
  }
};

class RecordingList : public ProgramListView {
 public:
  std::vector<ProgramRow> shown;
  int selected = -1;
  void showRows(const std::vector<ProgramRow>& rows) override { shown = rows; }
  int selectedRow() override { return selected; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& r : shown) out.push_back(text::gbkToUtf8(r.name) + " " + text::gbkToUtf8(r.status));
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
    peer.commands.clear();
    ProgramProxy proxy = make(c.separator);
    proxy.LoadProgramList();
    EXPECT_EQ(list.names(), c.rows) << c.value;
    std::vector<std::string> expected;
    for (const auto& row : proxy.rows()) expected.push_back("添加路径|" + text::gbkToUtf8(row.path) + "|1|2|3|4|5");
    EXPECT_EQ(peer.commands, expected) << c.value;
  }
  // A "\" that is the second byte of a GBK character is no separator.
  EXPECT_EQ(ProgramName(text::gbk("C:\\表\\x.exe"), '\\'), "x.exe");
  EXPECT_EQ(ProgramName(text::gbk("表"), '\\'), text::gbk("表"));
}

TEST_F(ProgramProxyTest, AddAndRemoveAreStoredAtOnce) {
  ProgramProxy proxy = make();
  proxy.addProgram("/usr/bin/a");
  proxy.addProgram("/usr/bin/a");  // the same path may stand twice
  proxy.addProgram("/opt/b");
  EXPECT_EQ(settings["EXE/lujing"], "/usr/bin/a|/usr/bin/a|/opt/b|");
  EXPECT_EQ(peer.commands.size(), 3u);
  list.selected = 1;
  proxy.removeSelectedProgram();
  EXPECT_EQ(settings["EXE/lujing"], "/usr/bin/a|/opt/b|");
  list.selected = -1;
  proxy.removeSelectedProgram();
  EXPECT_EQ(proxy.rows().size(), 2u);
  EXPECT_EQ(peer.commands.size(), 3u) << "removing tells the tool nothing";
}

TEST_F(ProgramProxyTest, StartSendsThePathsThenTheLineAndStopResetsTheRows) {
  settings["EXE/lujing"] = "/usr/bin/a|/opt/b|";
  nodes.setCurrentNetworkNode({text::gbk("香港S5"), "127.0.0.5", "u1", "s3cret", "1080"});
  ProgramProxy proxy = make();
  proxy.LoadProgramList();
  peer.commands.clear();

  proxy.onRefreshTick();
  EXPECT_TRUE(peer.commands.empty()) << "nothing is refreshed while the proxy is off";

  proxy.StartProgramProxy();
  EXPECT_EQ(peer.commands, (std::vector<std::string>{"添加路径|/usr/bin/a|1|2|3|4|5", "添加路径|/opt/b|1|2|3|4|5",
                                                     "添加代理|u1|s3cret|127.0.0.5|1080"}));
  EXPECT_EQ(status->line, "代理成功！ 延迟：7");
  EXPECT_EQ(state.NetworkMode.load(), tunnel::NetworkMode::ProgramProxy);
  EXPECT_EQ(state.networkButton.load(), tunnel::NetworkButton::Stop);
  EXPECT_EQ(status->faces, (std::vector<tunnel::NetworkButton>{tunnel::NetworkButton::Stop}));
  EXPECT_EQ(status->trayTip, "加速成功！ 加速线路：香港S5");

  peer.commands.clear();
  proxy.onRefreshTick();
  proxy.onRefreshTick();
  EXPECT_EQ(peer.commands, (std::vector<std::string>(2, "获取数据|1|2|3|4|5")));

  proxy.StopProgramProxy();
  EXPECT_EQ(state.NetworkMode.load(), tunnel::NetworkMode::Off);
  EXPECT_EQ(state.networkButton.load(), tunnel::NetworkButton::Start);
  EXPECT_EQ(status->faces.back(), tunnel::NetworkButton::Start);
  EXPECT_EQ(list.names(), (std::vector<std::string>{"a 未代理", "b 未代理"}));
  peer.commands.clear();
  proxy.onRefreshTick();
  EXPECT_TRUE(peer.commands.empty());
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
  EXPECT_TRUE(peer.commands.empty());
  state.NetworkMode.store(tunnel::NetworkMode::ProgramProxy);
  proxy.resendProxyLine(node);
  EXPECT_EQ(peer.commands, (std::vector<std::string>{"添加代理|u2|p2|127.0.0.6|1081"}));
}

}  // namespace
}  // namespace lanshu::proxy
