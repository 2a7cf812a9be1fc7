// The front ends' connection to the service and the remote sessions over it, against a small
// protocol peer of the test on a real Unix socket: hello and refusal, answers matched to their
// requests, views, the size bound, and the loss of the service.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "client/remote_game_session.h"
#include "client/remote_network_session.h"
#include "client/service_connection.h"
#include "client/service_probe.h"
#include "platform/service_client_socket.h"
#include "protocol/messages.h"
#include "session/event_loop.h"
#include "support/scratch_dir.h"
#include "text/gbk.h"

namespace lanshu::client {
namespace {

using namespace std::chrono_literals;
using protocol::Answer;
using protocol::ErrorCode;
using protocol::RequestMessage;

// The service's side: listens on `path`, answers hello (or refuses it) on its own thread, and
// queues every later request for the test, which answers and publishes as it likes.
class Peer {
 public:
  // Accept answers the hello with ok, Refuse answers it with Refused and a fixed message, and
  // Silent sends no answer at all; in every mode the hello is kept out of the request queue.
  enum class Hello { Accept, Refuse, Silent };

  // The socket is bound and listening before the serve thread starts, so a connect made right
  // after construction already finds it. serve accepts exactly one client.
  Peer(const std::string& path, Hello hello) : m_hello(hello) {
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and at most size-1 bytes are copied, so sun_path stays NUL-terminated;
    // a longer path would be cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // bind fails when the socket file already exists, which is why the lost-service test unlinks
    // the path before each Peer.
    EXPECT_EQ(::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
        << std::strerror(errno);
    EXPECT_EQ(::listen(m_listener, 4), 0);
    m_thread = std::thread([this] { serve(); });
  }
  // Shutting down the listener wakes an accept4 that never got a client, and closeConnection wakes
  // a blocked recv. Only after both can join return.
  ~Peer() {
    ::shutdown(m_listener, SHUT_RDWR);
    closeConnection();
    m_thread.join();
    ::close(m_listener);
  }

  // The next request after hello, or nullopt after `timeout`.
  std::optional<RequestMessage> next(std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wakeups; the call returns false only when the timeout
    // passes with the queue still empty.
    if (!m_changed.wait_for(lock, timeout, [&] { return !m_requests.empty(); })) return std::nullopt;
    RequestMessage request = std::move(m_requests.front());
    m_requests.pop_front();
    return request;
  }
  void send(const protocol::ServiceMessage& message) { sendRaw(protocol::EncodeServiceMessage(message)); }
  // Runs on the test's thread while serve may be blocked in recv on the same descriptor. A failed
  // ASSERT only returns from this function.
  void sendRaw(const std::string& bytes) {
    // The descriptor is read once. It is -1 before accept and again after serve ends, and the
    // ASSERT then fails the test instead of sending.
    const int fd = m_connection.load();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // The service goes away.
  void closeConnection() {
    // Uses shutdown rather than close because serve still owns the descriptor. Its recv then
    // returns 0, it leaves the loop and closes it itself, and the client sees end of stream.
    const int fd = m_connection.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
  bool connected() const { return m_connection.load() >= 0; }

 private:
  // The stream is cut into newline-ended messages. Hello is answered here, and every other request
  // is handed to next() through the mutex and condition variable.
  void serve() {
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    m_connection = fd;
    std::string buffer;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      // One recv may carry several messages or only part of one. For "A\nB\nC", A and B are
      // decoded and "C" waits in buffer for the next chunk.
      for (std::size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        // Each message is passed with its newline, as the decoder receives it.
        auto request = protocol::DecodeRequest(buffer.substr(0, end + 1));
        buffer.erase(0, end + 1);
        ASSERT_TRUE(request) << request.error().detail;
        if (std::holds_alternative<protocol::Hello>(request->request)) {
          if (m_hello == Hello::Accept) send(Answer{request->id, true, {}, {}, {}});
          if (m_hello == Hello::Refuse)
            send(Answer{request->id, false, ErrorCode::Refused, "你不在加速服务的用户组里", {}});
          continue;
        }
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(request).value());
        m_changed.notify_all();
      }
    }
    // Reset before the close so that connected() turns false and a later sendRaw fails its ASSERT
    // instead of writing to a closed descriptor.
    m_connection = -1;
    ::close(fd);
  }

  const Hello m_hello;
  int m_listener = -1;
  // Atomic because serve writes it while the test's thread reads it in sendRaw, closeConnection
  // and connected.
  std::atomic<int> m_connection{-1};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<RequestMessage> m_requests;
  std::thread m_thread;
};

// Each test gets a fresh scratch directory holding the socket, and its own event loop on which the
// connection's callbacks run.
class ServiceConnectionTest : public ::testing::Test {
 protected:
  std::string socketPath() const { return m_dir / "lanshud.sock"; }
  // The path is captured by value, and each call opens a new client socket.
  ServiceConnection::Opener opener() const {
    return [path = socketPath()] { return platform::ConnectServiceSocket(path); };
  }
  // Runs the loop until `done` holds (at most 5 s).
  bool runUntil(const std::function<bool()>& done) { return m_loop.runUntil(done, 5s); }

  testing::ScratchDir m_dir;
  session::EventLoop m_loop;
};

// Three ways to fail, each with its own connection: no socket file, a hello that is refused, and a
// socket file nobody listens on.
TEST_F(ServiceConnectionTest, ConnectSaysWhyItCannot) {
  {
    ServiceConnection connection(m_loop, opener());
    const auto error = connection.connect();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ConnectFailure::NoService);  // no socket at all
  }
  {
    // The refusing peer leaves its socket file behind when the block ends, so the third block
    // unlinks the path before binding it again.
    Peer refusing(socketPath(), Peer::Hello::Refuse);
    ServiceConnection connection(m_loop, opener());
    const auto error = connection.connect();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ConnectFailure::Refused);
    EXPECT_EQ(error->message, "你不在加速服务的用户组里");
    EXPECT_FALSE(connection.connected());
  }
  {
    // A socket file whose listener has gone: refused by the kernel, which is no service either.
    ::unlink(socketPath().c_str());
    // A bound Unix socket that never listens and is closed leaves a file on which connect is
    // refused.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    ServiceConnection connection(m_loop, opener());
    const auto error = connection.connect();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ConnectFailure::NoService);
    // The message names the socket path, so the user can see where the service was looked for.
    EXPECT_NE(error->message.find(socketPath()), std::string::npos) << error->message;
  }
}

TEST_F(ServiceConnectionTest, AnswersFindTheirRequestsAndViewsReachTheListeners) {
  Peer peer(socketPath(), Peer::Hello::Accept);
  ServiceConnection connection(m_loop, opener());
  // connect returns an optional failure; an empty one means connected.
  ASSERT_FALSE(connection.connect());
  std::vector<std::string> seen;
  connection.addGameViewListener([&](const session::GameSessionView& view) { seen.push_back(view.nodeName); });
  connection.addNetworkViewListener([&](const session::NetworkSessionView& view) { seen.push_back(view.statusText); });
  std::optional<Answer> statusAnswer, stopAnswer;
  // Both requests are sent before either is answered, so each needs its own id for the answers to
  // find them.
  connection.request(protocol::Status{}, [&](const Answer& a) { statusAnswer = a; });
  connection.request(protocol::Stop{}, [&](const Answer& a) { stopAnswer = a; });
  const auto status = peer.next();
  const auto stop = peer.next();
  ASSERT_TRUE(status && stop);
  ASSERT_TRUE(std::holds_alternative<protocol::Status>(status->request));
  ASSERT_TRUE(std::holds_alternative<protocol::Stop>(stop->request));
  EXPECT_NE(status->id, stop->id);
  // Answered the other way round, with views in between.
  peer.send(Answer{stop->id, false, ErrorCode::Busy, "另一个用户正在加速", {}});
  session::GameSessionView game;
  game.nodeName = text::gbk("香港一区");
  peer.send(protocol::GameViewEvent{game});
  session::NetworkSessionView network;
  network.statusText = text::gbk("已断开代理。");
  peer.send(protocol::NetworkViewEvent{network});
  peer.send(Answer{status->id, true, {}, {}, {}});
  // Answers and views are delivered only while the loop runs, so nothing above has been seen yet.
  ASSERT_TRUE(runUntil([&] { return statusAnswer && stopAnswer; }));
  EXPECT_TRUE(statusAnswer->ok);
  EXPECT_FALSE(stopAnswer->ok);
  EXPECT_EQ(stopAnswer->error, ErrorCode::Busy);
  EXPECT_EQ(stopAnswer->message, "另一个用户正在加速");
  // Listeners get the views in the order they were sent, whatever answers came between them.
  EXPECT_EQ(seen, (std::vector<std::string>{text::gbk("香港一区"), text::gbk("已断开代理。")}));
  EXPECT_EQ(connection.pendingRequests(), 0u);
}

// A lost service answers what still waits, is reported once, and refuses later requests at once;
// a message over the protocol's bound is a lost service too.
TEST_F(ServiceConnectionTest, ALostServiceIsReportedOnceAndAnswersWhatWaits) {
  // Runs once with the socket shut down and once with an oversized message, and expects the same
  // result from both.
  for (const bool oversized : {false, true}) {
    ::unlink(socketPath().c_str());
    Peer peer(socketPath(), Peer::Hello::Accept);
    ServiceConnection connection(m_loop, opener());
    ASSERT_FALSE(connection.connect());
    int lost = 0;
    std::string reason;
    connection.addLostListener([&](const std::string& why) {
      ++lost;
      reason = why;
    });
    std::optional<Answer> waiting;
    connection.request(protocol::Repair{}, [&](const Answer& a) { waiting = a; });
    // Waiting until the peer holds the Repair makes sure the request is still pending when the
    // service goes.
    ASSERT_TRUE(peer.next());
    if (oversized) {
      // There is no newline in it, so the client has to give up on the size bound alone, before
      // any message ends.
      peer.sendRaw(std::string(protocol::kMaxMessageBytes + 10, 'x'));
    } else {
      peer.closeConnection();
    }
    ASSERT_TRUE(runUntil([&] { return lost > 0 && waiting; })) << oversized;
    EXPECT_FALSE(waiting->ok);
    EXPECT_FALSE(connection.connected());
    EXPECT_NE(reason.find(oversized ? "size limit" : "closed"), std::string::npos) << reason;
    std::optional<Answer> later;
    // After the loss a request is answered not-ok without reaching the peer. The answer still
    // comes through the loop.
    connection.request(protocol::Stop{}, [&](const Answer& a) { later = a; });
    ASSERT_TRUE(runUntil([&] { return later.has_value(); }));
    EXPECT_FALSE(later->ok);
    // Runs the loop another 100 ms so that a second loss report, if any, would show before the
    // count is checked.
    m_loop.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(lost, 1);
  }
}

TEST_F(ServiceConnectionTest, TheGameSessionStartsInTheServiceWithTheDownloadedRoutesAndKeepsItsIcon) {
  Peer peer(socketPath(), Peer::Hello::Accept);
  ServiceConnection connection(m_loop, opener());
  ASSERT_FALSE(connection.connect());
  tunnel::AccelerationState acceleration;
  std::vector<std::string> fetched;
  RemoteGameSessionParts parts;
  // The parts point at objects on this stack, so the session's workers are stopped at the end,
  // before these objects go.
  parts.host = &m_loop;
  parts.connection = &connection;
  parts.acceleration = &acceleration;
  // Records the route URL and returns one route line in place of a download; the line must
  // reappear in the StartGame request.
  parts.fetch = [&](const std::string& url) {
    fetched.push_back(url);
    return std::string("add 127.0.10.0 mask 255.255.255.0 IP METRIC default IF IFZ\r\n");
  };
  RemoteGameSession game(parts);
  std::vector<session::GameSessionView> views;
  game.subscribe([&](const session::GameSessionView& view) { views.push_back(view); });

  session::GameSessionTarget target{text::gbk("香港一区"), "127.0.0.11", "u1", "k1", "http://h/r/1.txt", "ICON"};
  game.startGameAcceleration(target);
  // Preparing is set before startGameAcceleration returns, before the routes are fetched or
  // anything is sent.
  EXPECT_EQ(views.back().state, session::GameSessionState::Preparing);
  EXPECT_EQ(views.back().status[0].text, text::gbk("正在 准备高速通道..."));
  std::optional<RequestMessage> start;
  // Polls the peer in 10 ms steps inside runUntil, so the loop keeps running while the start
  // request is prepared and sent.
  ASSERT_TRUE(runUntil([&] { return (start = peer.next(10ms)).has_value(); }));
  ASSERT_TRUE(std::holds_alternative<protocol::StartGame>(start->request));
  const auto& request = std::get<protocol::StartGame>(start->request);
  EXPECT_EQ(fetched, std::vector<std::string>{"http://h/r/1.txt"});
  EXPECT_EQ(request.nodeName, text::gbk("香港一区"));
  EXPECT_EQ(request.serverAddress, "127.0.0.11");
  EXPECT_EQ(request.key, "k1");
  EXPECT_NE(request.routeList.find("127.0.10.0"), std::string::npos);
  peer.send(Answer{start->id, true, {}, {}, {}});

  session::GameSessionView accelerated;
  accelerated.state = session::GameSessionState::Accelerated;
  accelerated.page = session::GamePage::Success;
  accelerated.trayTip = text::gbk("加速成功！ 加速线路：香港一区");
  accelerated.elapsedSeconds = 3;
  // The service's view carries no icon; the session keeps iconBytes from the target it was started
  // with.
  peer.send(protocol::GameViewEvent{accelerated});
  ASSERT_TRUE(runUntil([&] { return game.state() == session::GameSessionState::Accelerated; }));
  EXPECT_EQ(game.view().iconBytes, "ICON");
  EXPECT_EQ(game.view().trayTip, accelerated.trayTip);
  // The shared acceleration state follows the mirrored view: active, with the service's 3 elapsed
  // seconds.
  EXPECT_TRUE(acceleration.GameAccelerationActive.load());
  EXPECT_EQ(acceleration.ElapsedSeconds.load(), 3);

  // The tray stops it in the service; the service going away mid-session is an error on the page.
  EXPECT_TRUE(game.stopFromTray());
  const auto stop = peer.next();
  ASSERT_TRUE(stop);
  EXPECT_TRUE(std::holds_alternative<protocol::Stop>(stop->request));
  // Active is cleared as soon as Stop is sent, without waiting for an answer; a second tray stop
  // finds nothing to stop and returns false.
  EXPECT_FALSE(acceleration.GameAccelerationActive.load());
  EXPECT_FALSE(game.stopFromTray());
  // Puts the session back into Accelerated, so the loss below happens in the middle of a session.
  peer.send(protocol::GameViewEvent{accelerated});
  ASSERT_TRUE(runUntil([&] { return game.state() == session::GameSessionState::Accelerated; }));
  peer.closeConnection();
  // Losing the service turns the page into an error with fixed text and clears the active flag.
  ASSERT_TRUE(runUntil([&] { return game.state() == session::GameSessionState::Error; }));
  EXPECT_EQ(game.view().errorText, text::gbk("与加速服务的连接已断开"));
  EXPECT_FALSE(acceleration.GameAccelerationActive.load());
  game.stopWorkers();
}

TEST_F(ServiceConnectionTest, AStartTheServiceRefusesShowsItsMessage) {
  Peer peer(socketPath(), Peer::Hello::Accept);
  ServiceConnection connection(m_loop, opener());
  ASSERT_FALSE(connection.connect());
  tunnel::AccelerationState acceleration;
  // Aggregate order is host, connection, fetch, acceleration. The fetch returns no routes and the
  // target below has no icon.
  RemoteGameSession game({&m_loop, &connection, [](const std::string&) { return std::string(); }, &acceleration});
  game.startGameAcceleration({text::gbk("香港一区"), "127.0.0.11", "u1", "k1", "http://h/r/1.txt", ""});
  std::optional<RequestMessage> start;
  ASSERT_TRUE(runUntil([&] { return (start = peer.next(10ms)).has_value(); }));
  peer.send(Answer{start->id, false, ErrorCode::Busy, "另一个用户正在加速", {}});
  ASSERT_TRUE(runUntil([&] { return game.state() == session::GameSessionState::Error; }));
  EXPECT_EQ(game.view().errorText, text::gbk("另一个用户正在加速"));
  EXPECT_TRUE(game.view().returnVisible);
  // Nothing of it runs in the service: the way back stays here.
  game.OnReturnClicked();
  EXPECT_EQ(game.state(), session::GameSessionState::NotAccelerating);
  EXPECT_FALSE(peer.next(100ms));
  game.stopWorkers();
}

TEST_F(ServiceConnectionTest, TheNetworkToggleHandsTheTunnelModesToTheServiceAndMirrorsItsViews) {
  Peer peer(socketPath(), Peer::Hello::Accept);
  ServiceConnection connection(m_loop, opener());
  ASSERT_FALSE(connection.connect());
  tunnel::AccelerationState acceleration;
  nodes::CurrentNodes current;
  // The fields are name, server address, user, password and port.
  current.setCurrentNetworkNode({text::gbk("香港全局"), "127.0.0.21", "net-u", "net-p", "0"});
  // The line with port 1080 is left out of the start request. Of the three lines, the two with
  // port 0 are sent, and the second of these is 127.0.0.23.
  current.setKeptNetworkListText(
      text::gbk("香港全局||127.0.0.21||net-u||net-p||0\r\n日本S5||127.0.0.22||s||p||1080\r\n"
                "日本全局||127.0.0.23||net-j||pj||0\r\n"));
  acceleration.selectedNetworkMode.store(tunnel::NetworkModeButton::Foreign);
  acceleration.NetworkVpnStrategy.store(tunnel::kStrategyPptp);
  // Atomic because the proxy start runs on the session's worker while the test reads the count
  // here.
  std::atomic<int> proxyStarts{0};  // the program proxy starts on the session's worker
  RemoteNetworkSessionParts parts{&m_loop, &connection, &acceleration, &current, [&] { ++proxyStarts; }, {}};
  RemoteNetworkSession network(parts);
  network.setAutoChangeInterval("5");
  network.ToggleNetworkAcceleration();
  // Busy is set before the toggle returns, and while it holds, the second click sends nothing.
  EXPECT_EQ(acceleration.networkButton.load(), tunnel::NetworkButton::Busy);
  network.ToggleNetworkAcceleration();  // disabled while busy
  const auto start = peer.next();
  ASSERT_TRUE(start);
  ASSERT_TRUE(std::holds_alternative<protocol::StartNetwork>(start->request));
  const auto& request = std::get<protocol::StartNetwork>(start->request);
  EXPECT_TRUE(request.foreign);
  EXPECT_EQ(request.strategy, tunnel::kStrategyPptp);
  EXPECT_EQ(request.password, "net-p");
  EXPECT_EQ(request.changeMinutes, "5");
  ASSERT_EQ(request.nodes.size(), 2u) << "the dial-up lines only";
  EXPECT_EQ(request.nodes[1].serverAddress, "127.0.0.23");
  EXPECT_FALSE(peer.next(100ms)) << "one start for two clicks";

  session::NetworkSessionView on;
  on.state = session::NetworkSessionState::On;
  on.button = tunnel::NetworkButton::Stop;
  on.statusText = text::gbk("加速成功！ 延迟：3");
  on.statusId = 2;
  peer.send(protocol::NetworkViewEvent{on});
  // A view in the On state makes the mode Tunnel and the button Stop.
  ASSERT_TRUE(runUntil([&] { return acceleration.NetworkMode.load() == tunnel::NetworkMode::Tunnel; }));
  EXPECT_EQ(acceleration.networkButton.load(), tunnel::NetworkButton::Stop);
  EXPECT_EQ(network.view().statusText, on.statusText);
  EXPECT_TRUE(network.stopFromTray());
  const auto stop = peer.next();
  ASSERT_TRUE(stop);
  EXPECT_TRUE(std::holds_alternative<protocol::Stop>(stop->request));
  session::NetworkSessionView off;
  off.statusText = text::gbk("已断开代理。");
  off.statusId = 3;
  peer.send(protocol::NetworkViewEvent{off});
  // A default-built view counts as off: the mode goes back to Off and the button to Start.
  ASSERT_TRUE(runUntil([&] { return acceleration.NetworkMode.load() == tunnel::NetworkMode::Off; }));
  EXPECT_EQ(acceleration.networkButton.load(), tunnel::NetworkButton::Start);

  // "指定程序" stays in this process: the proxy tool, nothing asked of the service.
  acceleration.selectedNetworkMode.store(tunnel::NetworkModeButton::Program);
  network.ToggleNetworkAcceleration();
  ASSERT_TRUE(runUntil([&] { return proxyStarts == 1; }));
  EXPECT_FALSE(peer.next(100ms));
  network.stopWorkers();
}

TEST_F(ServiceConnectionTest, AProbeGoesToTheServiceFromAWorker) {
  Peer peer(socketPath(), Peer::Hello::Accept);
  ServiceConnection connection(m_loop, opener());
  ASSERT_FALSE(connection.connect());
  // With false the probe goes to the service over the connection; with true the given function
  // answers, as the 7 below shows.
  const nodes::Prober probe = FrontEndProber(
      false, [](const std::string&) { return -1; }, connection);
  std::atomic<int> latency{-2};
  // The probe blocks on a worker thread. Its answer arrives through the loop, which the main
  // thread runs in runUntil.
  std::thread worker([&] { latency = probe("127.0.0.11"); });
  std::thread service([&] {
    const auto request = peer.next();
    ASSERT_TRUE(request);
    ASSERT_TRUE(std::holds_alternative<protocol::Probe>(request->request));
    EXPECT_EQ(std::get<protocol::Probe>(request->request).addresses, std::vector<std::string>{"127.0.0.11"});
    // The latencies come one per address, in request order, so 42 belongs to 127.0.0.11.
    peer.send(Answer{request->id, true, {}, {}, {42}});
  });
  // -2 is a start value that neither the probe's answer nor the local function's -1 can produce.
  EXPECT_TRUE(runUntil([&] { return latency.load() != -2; }));
  worker.join();
  service.join();
  EXPECT_EQ(latency.load(), 42);
  EXPECT_EQ(FrontEndProber(
                true, [](const std::string&) { return 7; }, connection)("x"),
            7);
}

}  // namespace
}  // namespace lanshu::client
