// SendProxyCommand against the real lanshu-proxy-tool over its Unix socket: the tool reads the
// command from the message line and acknowledges on the socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/proxy_tool_socket.h"
#include "proxy/proxy_channel.h"
#include "proxy/proxy_message.h"
#include "support/netns.h"
#include "support/scratch_dir.h"
#include "text/gbk.h"

// Declared so that posix_spawnp can hand the test's own environment to the tool.
extern char** environ;

namespace lanshu {
namespace {

// Built from the LANSHU_BINARY_DIR macro; SetUp skips every test of the fixture when this file
// does not exist.
const std::string kTool = std::string(LANSHU_BINARY_DIR) + "/src/lanshu-proxy-tool";

// The tool as a child process whose output goes to a file; stopped with SIGTERM at the end.
class ToolProcess {
 public:
  ToolProcess(const std::string& socketPath, const std::string& outputPath, std::vector<std::string> extra = {},
              std::vector<std::string> prefix = {})
      : m_output(outputPath) {
    // The prefix comes first so that a wrapper such as setpriv runs the tool. For example, the
    // prefix {"setpriv", "--reuid=65534"} with extra {"--no-ack"} gives "setpriv --reuid=65534
    // <tool> --socket <path> --no-ack".
    std::vector<std::string> args = std::move(prefix);
    args.push_back(kTool);
    args.push_back("--socket");
    args.push_back(socketPath);
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // argv points into the strings in args, which stay alive until posix_spawnp returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is truncated in the child, so a "listening" left over from an earlier run in the
    // same file cannot end the wait below early.
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Stderr goes into the same file as stdout, so output() sees both.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Returns after ten seconds even if the tool never printed "listening". A test that depends on
    // the tool being up must check output() itself, as the other-user test does.
    while (output().find("listening") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // SIGTERM is followed by waitpid. When the object goes out of scope, the tool has stopped and
  // been reaped before the next tool starts on the same socket path.
  ~ToolProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
  }
  // Reads the whole file again on each call, so a later call also sees lines written since the
  // last one.
  std::string output() const { return testing::readFile(m_output); }

 private:
  pid_t m_pid = -1;
  std::string m_output;
};

class ProxyToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "lanshu-proxy-tool is not built (" << kTool << ")";
  }
  std::string socketPath() const { return m_dir / "KingSockets5.sock"; }
  testing::ScratchDir m_dir;
};

TEST_F(ProxyToolTest, AnAcknowledgedCommandReachesTheToolByteForByte) {
  ToolProcess tool(socketPath(), m_dir / "tool.out");
  auto transport = platform::MakeProxyToolSocket(socketPath());
  // The real process id is used, not a fixed one, so the tool decodes the sender's actual wParam.
  proxy::ProxyCommandSender sender(*transport, platform::CurrentProcessId);

  EXPECT_EQ(sender.send(proxy::AddPathCommand(text::gbk("/opt/游戏/a b.exe"))), proxy::SendOutcome::Acknowledged);
  EXPECT_TRUE(sender.SendProxyCommand(proxy::AddProxyCommand("u1", "s3cret", "127.0.0.5", "1080")));
  EXPECT_TRUE(sender.SendProxyCommand(proxy::GetDataCommand()));

  const std::string out = tool.output();
  const std::string addPath = "command: 添加路径|/opt/游戏/a b.exe|1|2|3|4|5 (" +
                              std::to_string(proxy::AddPathCommand(text::gbk("/opt/游戏/a b.exe")).size()) +
                              " bytes)\n";
  EXPECT_NE(out.find(addPath), std::string::npos) << out;
  EXPECT_NE(out.find("command: 添加代理|u1|****|127.0.0.5|1080 (33 bytes)\n"), std::string::npos) << out;
  // 9 GBK bytes for "获取数据|" plus 9 for "1|2|3|4|5" make the 18.
  EXPECT_NE(out.find("command: 获取数据|1|2|3|4|5 (18 bytes)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("state: proxy u1@127.0.0.5:1080; 1 programs: /opt/游戏/a b.exe"), std::string::npos) << out;
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << "the tool printed the password";
}

TEST_F(ProxyToolTest, WithoutAToolNothingIsSentAndTheAnswerIsImmediate) {
  auto transport = platform::MakeProxyToolSocket(socketPath());
  proxy::ProxyCommandSender sender(*transport, platform::CurrentProcessId);
  const auto start = std::chrono::steady_clock::now();
  // With no socket file at all, the outcome must come at once rather than after a send bound.
  EXPECT_EQ(sender.send(proxy::GetDataCommand()), proxy::SendOutcome::ToolAbsent);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // A stale socket file that nobody listens on is the same as no tool.
  { ToolProcess gone(socketPath(), m_dir / "gone.out"); }
  EXPECT_EQ(sender.send(proxy::GetDataCommand()), proxy::SendOutcome::ToolAbsent);
}

TEST_F(ProxyToolTest, AnAcknowledgementBelongsToItsOwnCommand) {
  auto transport = platform::MakeProxyToolSocket(socketPath());
  proxy::ProxyCommandSender sender(*transport, platform::CurrentProcessId);
  {
    ToolProcess acknowledging(socketPath(), m_dir / "a.out");
    ASSERT_EQ(sender.send(proxy::GetDataCommand()), proxy::SendOutcome::Acknowledged);
  }
  // The same sender and transport are reused against a new tool on the same path. The earlier
  // acknowledgement must not make this send count as acknowledged.
  ToolProcess silent(socketPath(), m_dir / "b.out", {"--no-ack"});
  EXPECT_EQ(sender.send(proxy::GetDataCommand()), proxy::SendOutcome::NotAcknowledged);
  EXPECT_NE(silent.output().find("command: 获取数据"), std::string::npos) << "the tool did get the command";
}

TEST_F(ProxyToolTest, AToolThatNeverAnswersIsGivenUpAfterTheBound) {
  ToolProcess hanging(socketPath(), m_dir / "tool.out", {"--no-answer"});
  auto transport = platform::MakeProxyToolSocket(socketPath());
  // The third argument sets a 300ms bound. The checks below allow 50ms less for timer slack and up
  // to 3 seconds in all.
  proxy::ProxyCommandSender sender(*transport, platform::CurrentProcessId, {std::chrono::milliseconds(300)});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sender.send(proxy::GetDataCommand()), proxy::SendOutcome::NotAcknowledged);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_F(ProxyToolTest, AToolOfAnotherUserIsSentNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is missing";
  // A folder the other user may create its socket in.
  const std::string shared = m_dir / "shared";
  // m_dir is made traversable and the shared folder writable, so that uid 65534 can create its
  // socket and output file there.
  std::filesystem::create_directory(shared);
  ::chmod(m_dir.path().c_str(), 0755);
  ::chmod(shared.c_str(), 0777);
  const std::string socket = shared + "/KingSockets5.sock";
  const std::string out = shared + "/tool.out";
  // setpriv runs the tool as uid and gid 65534 with no supplementary groups.
  ToolProcess other(socket, out, {}, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  ASSERT_NE(other.output().find("listening"), std::string::npos) << other.output();

  auto transport = platform::MakeProxyToolSocket(socket);
  proxy::ProxyCommandSender sender(*transport, platform::CurrentProcessId);
  // A tool that does listen, but as another user, must count as absent, and the command must never
  // reach it.
  EXPECT_EQ(sender.send(proxy::AddProxyCommand("u1", "s3cret", "127.0.0.5", "1080")), proxy::SendOutcome::ToolAbsent);
  // Gives a command that did get through time to show up in the tool's output before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(other.output().find("command:"), std::string::npos) << other.output();
}

}  // namespace
}  // namespace lanshu

namespace lanshu {
namespace {

TEST_F(ProxyToolTest, TheCommandLineSendsOneCommandAndSaysWhetherItWasAcknowledged) {
  const std::string cli = std::string(LANSHU_BINARY_DIR) + "/src/lanshu-cli";
  if (!std::filesystem::exists(cli)) GTEST_SKIP() << "lanshu-cli is not built";
  // The XDG variables point every per-user folder into the scratch directory, so the client cannot
  // reach a tool of the real session.
  const auto run = [&](std::string* out) {
    return testing::runCommand({"env", "XDG_CONFIG_HOME=" + m_dir.path() + "config",
                                "XDG_STATE_HOME=" + m_dir.path() + "state", "XDG_DATA_HOME=" + m_dir.path() + "data",
                                "XDG_RUNTIME_DIR=" + m_dir.path(), cli, "proxy", "send", "获取数据|1|2|3|4|5"},
                               out);
  };
  std::string out;
  // Exit status 1 with no tool running, and 0 once the command is acknowledged.
  EXPECT_EQ(run(&out), 1);
  EXPECT_EQ(out, "lanshu-cli: no proxy tool is running for this user\n");
  // The client made its private folder; the tool listens there under its default name.
  ToolProcess tool(m_dir.path() + "lanshu/KingSockets5.sock", m_dir / "tool.out");
  EXPECT_EQ(run(&out), 0);
  EXPECT_EQ(out, "acknowledged\n");
  EXPECT_NE(tool.output().find("command: 获取数据|1|2|3|4|5 (18 bytes)"), std::string::npos) << tool.output();
}

}  // namespace
}  // namespace lanshu
