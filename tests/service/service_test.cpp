// lanshud run for real inside a network namespace of the test, with the demo tunnel facility:
// who is admitted, what a malformed request gets, a game session through the service with the
// route list the demo back end serves, what a second client may do, and that a session ends with
// the connection that started it (closed, killed or the service stopped).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/http_transport.h"
#include "protocol/messages.h"
#include "support/backend_process.h"
#include "support/netns.h"
#include "support/scratch_dir.h"
#include "support/service_process.h"
#include "text/gbk.h"
#include "web/http_get.h"

namespace lanshu::service {
namespace {

using namespace std::chrono_literals;
using protocol::ErrorCode;
using testing::FrontEndUser;
using testing::kAdmittedGid;
namespace fs = std::filesystem;

// Returns a connected close-on-exec Unix stream socket, or -1 when connect fails. A socket file
// with no listener behind it gives -1, which the stale-socket test relies on.
int connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zero-filled first and at most size-1 bytes are copied, so the path always ends
  // in a NUL; a longer path is cut short.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A front end's side of the protocol over the service's socket, as the test's own user (root).
class Client {
 public:
  // A failed connect leaves m_fd at -1. connected() reports that, and a test must check it before
  // sending.
  explicit Client(const std::string& socketPath) : m_fd(connectTo(socketPath)) {}
  // Closing in the destructor is how a test makes an owner leave: ending a Client's scope drops
  // its connection.
  ~Client() { close(); }
  bool connected() const { return m_fd >= 0; }
  // Resetting to -1 lets close run twice, so an explicit close() followed by the destructor closes
  // the descriptor once.
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  void sendLine(const std::string& line) {
    // The whole line must go out in one send. MSG_NOSIGNAL turns a connection the service has
    // closed into an error return instead of a SIGPIPE that would kill the test process. The
    // ASSERT returns only from this method.
    ASSERT_EQ(::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  }
  // Sends what the service takes before it closes; false when it closed first.
  bool trySend(const std::string& bytes) {
    // Loops over partial sends. A large batch can be accepted a piece at a time while the service
    // still reads.
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      // send returning 0 or -1 means the service closed or reset the connection, so the rest of
      // the bytes are not sent.
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  std::uint64_t send(protocol::Request request) {
    // Ids count up from 1 for each Client, so the first request a Client sends has id 1, like
    // kHello's.
    const std::uint64_t id = ++m_lastId;
    sendLine(protocol::EncodeRequest({id, std::move(request)}));
    return id;
  }
  // The next line, decoded; nullopt once the service closed or nothing came in time.
  std::optional<protocol::ServiceMessage> next(std::chrono::milliseconds timeout = 5s) {
    // The deadline is fixed once, so several partial reads together still wait no longer than
    // `timeout`.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // A complete line already buffered is served before polling again. Bytes after the newline
      // stay in m_input for the next call, so one recv carrying three lines yields three calls'
      // worth.
      if (const std::size_t at = m_input.find('\n'); at != std::string::npos) {
        const std::string line = m_input.substr(0, at + 1);
        m_input.erase(0, at + 1);
        auto decoded = protocol::DecodeServiceMessage(line);
        // An undecodable line fails the test but still returns nullopt, so readers loop until it
        // stop.
        EXPECT_TRUE(decoded.isOk()) << line;
        if (!decoded) return std::nullopt;
        return std::move(decoded).value();
      }
      // readSome fails on timeout, close or error. A partial trailing line stays buffered.
      if (!readSome(end)) return std::nullopt;
    }
  }
  // The answer to `id` (views before it are kept for view()).
  protocol::Answer answer(std::uint64_t id, std::chrono::milliseconds timeout = 10s) {
    // Reads until an Answer with this id arrives. Every message goes through note(), so game views
    // sent before the answer still update m_game.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      // Each wait gets only the time left, so the whole search is bounded by `timeout`.
      const auto m =
          next(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (!m) break;
      note(*m);
      if (const auto* a = std::get_if<protocol::Answer>(&*m); a && a->id == id) return *a;
    }
    // On failure this returns a made-up answer with ok false, so callers can still compare ok or
    // error without crashing.
    ADD_FAILURE() << "no answer to request " << id;
    protocol::Answer none;
    none.ok = false;
    none.message = "no answer";
    return none;
  }
  // A blocking round trip: sends with the next id and waits for exactly that answer.
  protocol::Answer call(protocol::Request request) { return answer(send(std::move(request))); }
  // Reads until a game view satisfies `done`.
  std::optional<session::GameSessionView> gameViewWhere(
      const std::function<bool(const session::GameSessionView&)>& done, std::chrono::milliseconds timeout) {
    // A view already noted, for example one that came in with a Status answer, can satisfy `done`
    // without reading anything.
    if (m_game && done(*m_game)) return m_game;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      const auto m =
          next(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (!m) break;
      note(*m);
      // `done` is tried only when this message was a game view. note() has just filled m_game, so
      // dereferencing it is sound.
      if (std::get_if<protocol::GameViewEvent>(&*m) && done(*m_game)) return m_game;
    }
    return std::nullopt;
  }
  // True when the service closed the connection within `timeout` (whatever came before is read).
  bool closedWithin(std::chrono::milliseconds timeout) {
    // Drains until readSome fails. Only m_closed tells whether that failure was the service
    // closing or the time running out.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (readSome(end)) {
    }
    return m_closed;
  }
  // A count of game views noted so far. Comparing it before and after a subscribe shows that new
  // ticks arrived.
  int gameViewsSeen() const { return m_gameViews; }

 private:
  void note(const protocol::ServiceMessage& m) {
    // Only game views are kept, and only the latest one; other messages pass through unrecorded.
    if (const auto* g = std::get_if<protocol::GameViewEvent>(&m)) {
      m_game = g->view;
      ++m_gameViews;
    }
  }
  // Waits for data until `end`, reads up to 64 KiB and appends it. It returns false without
  // marking the connection closed when time runs out or poll fails.
  bool readSome(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // A passed deadline returns at once. Without this check, poll would get 0 or a negative
    // timeout, and a negative one waits forever.
    if (m_fd < 0 || left.count() <= 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    // recv returning 0 (orderly shutdown) and recv returning an error are both taken as the
    // service having closed.
    if (n <= 0) {
      m_closed = true;
      return false;
    }
    m_input.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // -1 whenever there is no open connection. Every reader checks it before polling.
  int m_fd = -1;
  std::uint64_t m_lastId = 0;
  // Bytes received but not yet split into lines; this can hold a partial line.
  std::string m_input;
  bool m_closed = false;
  // The latest game view noted from any read path; empty until the first view arrives.
  std::optional<session::GameSessionView> m_game;
  int m_gameViews = 0;
};

// A peer of other credentials: a child that becomes `user`, sends `request` and returns what the
// service answered before it closed (or within a second). After the fork the child only makes system
// calls, on buffers prepared before it.
std::string exchangeAs(const FrontEndUser& user, const std::string& socketPath, const std::string& request) {
  // The pipe carries whatever the child receives back to the parent. Its read end reaches EOF only
  // once every write end is closed.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  // The group list and the address are built before fork, so the child has nothing left to
  // allocate.
  std::vector<gid_t> groups(user.groups.begin(), user.groups.end());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Groups are set first, then the gid, then the uid, because a process that is no longer root
    // may change neither groups nor gid. Exit codes 2 to 6 record where the child stopped.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0)
      ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) ::_exit(4);
    static char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    // Each poll waits one second. A service that sends nothing more for a second ends the loop
    // with the connection still open (exit 6).
    while (::poll(&p, 1, 1000) > 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // read returning 0 means the service closed the connection; refusal tests look for exit 0.
      if (n <= 0) ::_exit(0);  // closed by the service
      if (::write(out[1], buffer, static_cast<std::size_t>(n)) != n) ::_exit(5);
    }
    ::_exit(6);  // still open
  }
  ::close(out[1]);
  std::string got;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Appends "\nexit N", where N is the child's exit code or 128 plus the signal number. For a
  // refused peer the result is the answer line followed by "exit 0".
  got += "\nexit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return got;
}

// Hello with id 1, encoded once; tests prepend it to other requests in a single send.
const std::string kHello = protocol::EncodeRequest({1, protocol::Hello{}});

// Each test gets a fresh namespace with its own lanshud using a scratch directory.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LANSHU_REQUIRE_NETNS();
    if (!fs::exists(testing::kServiceProgram)) GTEST_SKIP() << "build lanshud first";
    m_ns = std::make_unique<testing::NetNamespace>("svc");
    ASSERT_TRUE(m_ns->ok());
    // Members are destroyed in reverse order of declaration: the service first, then the
    // namespace, then the scratch directory.
    m_service = std::make_unique<testing::ServiceProcess>(*m_ns, m_dir.path());
    ASSERT_TRUE(m_service->ok());
  }
  void TearDown() override {
    // The service's log is printed only when the test failed.
    if (HasFailure() && m_service) std::cerr << "lanshud's log:\n" << m_service->log();
  }
  std::string routes() const { return m_ns->routes(); }
  bool routesUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) const {
    return m_ns->routesUntil(done, timeout);
  }

  testing::ScratchDir m_dir;
  std::unique_ptr<testing::NetNamespace> m_ns;
  std::unique_ptr<testing::ServiceProcess> m_service;
};

TEST_F(ServiceTest, AdmitsRootAndTheGroupAndRefusesEveryoneElse) {
  struct Case {
    const char* who;
    FrontEndUser user;
    bool admitted;
  };
  // Admission is by root, by the group as a supplementary group, or by the group as the primary
  // group; the same uid without the group is refused.
  const Case cases[] = {
      {"root", {0, 0, {}}, true},
      {"nobody with the group beside others", {65534, 65534, {100, kAdmittedGid}}, true},
      {"nobody with the group as the primary one", {65534, kAdmittedGid, {}}, true},
      {"nobody without the group", {65534, 65534, {100}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    // Each case runs in its own child process with that case's credentials.
    const std::string got = exchangeAs(c.user, m_service->socketPath(), kHello);
    // The answer is the first line. When no newline came back, find gives npos and npos+1 wraps to
    // 0, so the empty string fails to decode and the ASSERT shows the raw output.
    const auto answer = protocol::DecodeServiceMessage(got.substr(0, got.find('\n') + 1));
    ASSERT_TRUE(answer.isOk()) << got;
    const auto& a = std::get<protocol::Answer>(*answer);
    EXPECT_EQ(a.id, 1u);
    EXPECT_EQ(a.ok, c.admitted) << got;
    if (c.admitted) {
      // "exit 6" means the child's connection was still open after a second without data.
      EXPECT_NE(got.find("exit 6"), std::string::npos) << "an admitted peer stays connected\n" << got;
    } else {
      EXPECT_EQ(a.error, ErrorCode::Refused);
      // The refusal tells how to join the group, naming its id.
      EXPECT_NE(a.message.find("sudo adduser nobody " + std::to_string(kAdmittedGid) + ", then log in again"),
                std::string::npos)
          << a.message;
      EXPECT_NE(got.find("exit 0"), std::string::npos) << "the refused peer is closed\n" << got;
    }
  }
}

TEST_F(ServiceTest, MalformedRequestsAreAnsweredAndTheConnectionClosed) {
  struct Case {
    const char* what;
    std::string lines;
    ErrorCode code;
    // 0 where the service could not read an id from the input (not JSON, too large); otherwise the
    // id of the request at fault.
    std::uint64_t id;  // the error answer's
  };
  // The Stop with id 2 that follows a bad line shows whether anything after the error is still
  // answered.
  const std::string stop = protocol::EncodeRequest({2, protocol::Stop{}});
  const Case cases[] = {
      {"not JSON", kHello + "status please\n" + stop, ErrorCode::Malformed, 0},
      {"an unknown request", kHello + R"({"v":1,"id":2,"type":"exec","program":"/bin/sh"})" + "\n" + stop,
       ErrorCode::UnknownRequest, 2},
      {"too large", kHello + std::string(protocol::kMaxMessageBytes + 10, 'x'), ErrorCode::TooLarge, 0},
      {"no hello first", stop, ErrorCode::Malformed, 2},
      {"a later version", protocol::EncodeRequest({1, protocol::Hello{2}}), ErrorCode::Version, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(m_service->socketPath());
    ASSERT_TRUE(client.connected());
    // Hello, the bad input and the Stop all go out in one send.
    client.sendLine(c.lines);
    std::optional<protocol::Answer> error;
    int answers = 0;
    // Reads until the service closes or stays silent for 5 s. Every message must be an Answer.
    while (const auto m = client.next(5s)) {
      const auto* a = std::get_if<protocol::Answer>(&*m);
      ASSERT_NE(a, nullptr);
      ++answers;
      if (!a->ok) error = *a;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->error, c.code) << error->message;
    EXPECT_EQ(error->id, c.id);
    EXPECT_TRUE(client.closedWithin(2s));
    // At most the Hello's answer plus the error answer.
    EXPECT_LE(answers, 2) << "nothing after the error is answered";
  }
  // A new connection after all the cases shows that a bad client did not take the service down.
  Client after(m_service->socketPath());
  EXPECT_TRUE(after.call(protocol::Hello{}).ok) << "the service goes on serving";
}

TEST_F(ServiceTest, AClientThatReadsNothingIsDroppedAndSoIsOneThatFloods) {
  {
    Client lazy(m_service->socketPath());
    ASSERT_TRUE(lazy.connected());
    ASSERT_TRUE(lazy.trySend(kHello));
    // Each status is answered with both views (some 700 bytes); the client reads none of it, and
    // sends no more than a few requests ahead, as a front end does.
    std::uint64_t id = 1;
    bool open = true;
    // A 30 s cap: a service that never drops the client ends the loop with `open` still true.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (open && std::chrono::steady_clock::now() < end) {
      std::string batch;
      for (int i = 0; i < 8; ++i) batch += protocol::EncodeRequest({++id, protocol::Status{}});
      // trySend fails once the service has closed the connection, which ends the loop.
      open = lazy.trySend(batch);
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(open) << "dropped once its unread output passed the bound, after " << id << " requests";
    EXPECT_NE(m_service->log().find("reads nothing: dropped"), std::string::npos) << m_service->log();
  }
  {
    Client flood(m_service->socketPath());
    std::string requests = kHello;
    // About 5000 Status requests in one buffer. The send result is ignored because the service may
    // close the connection partway through.
    for (std::uint64_t id = 2; id < 5000; ++id) requests += protocol::EncodeRequest({id, protocol::Status{}});
    flood.trySend(requests);
    EXPECT_TRUE(flood.closedWithin(5s)) << "far more requests ahead than answers read";
  }
  Client other(m_service->socketPath());
  EXPECT_TRUE(other.call(protocol::Hello{}).ok) << "the others are served meanwhile";
}

// The demo back end's route list of a game, as the front end downloads it.
std::string demoRouteList(const testing::ScratchDir& dir) {
  // Publishes the demo back end into dir/tree, serves that tree over HTTP and downloads one game's
  // route list from it.
  EXPECT_EQ(testing::runCommand({testing::kBackendProgram, "publish", LANSHU_SOURCE_DIR "/backend/demo", dir / "tree"}),
            0);
  testing::ServeProcess server(dir / "tree");
  EXPECT_FALSE(server.base().empty());
  const auto transport = platform::MakeHttpTransport();
  return web::HttpGet(*transport, server.base() + "/m/route/xinghai.txt");
}

// The first block of a route list ("add A mask M ..."), as `ip route` shows it.
std::string firstBlock(const std::string& routeList) {
  // Expects "add A mask M " text. The address lies between "add " (4 characters skipped) and "
  // mask ", and the netmask runs up to the next space.
  const std::size_t add = routeList.find("add ");
  const std::size_t mask = routeList.find(" mask ", add);
  const std::string address = routeList.substr(add + 4, mask - add - 4);
  const std::string netmask = routeList.substr(mask + 6, routeList.find(' ', mask + 6) - mask - 6);
  int bits = 0;
  for (std::size_t at = 0; at <= netmask.size();) {
    const std::size_t dot = netmask.find('.', at);
    const unsigned octet = static_cast<unsigned>(std::stoi(netmask.substr(at, dot - at)));
    bits += __builtin_popcount(octet);
    // After the last octet find returns npos, and `at` jumps past the end to stop the loop.
    at = dot == std::string::npos ? netmask.size() + 1 : dot + 1;
  }
  return address + "/" + std::to_string(bits);
}

protocol::StartGame demoStart(const std::string& routeList) {
  // Every client uses the same start, so a second start while a session runs collides with the
  // first.
  return protocol::StartGame{text::gbk("香港一区"), "127.0.0.11", "demo", "demo-key", routeList};
}

bool accelerated(const session::GameSessionView& v) { return v.state == session::GameSessionState::Accelerated; }

TEST_F(ServiceTest, GameSessionAcceleratesAndOthersMayOnlyWatch) {
  const std::string routeList = demoRouteList(m_dir);
  ASSERT_NE(routeList.find("add "), std::string::npos) << routeList;
  // The block in CIDR form matches the text of ip route's output.
  const std::string block = firstBlock(routeList);

  Client owner(m_service->socketPath());
  ASSERT_TRUE(owner.call(protocol::Hello{}).ok);
  const protocol::Answer started = owner.call(demoStart(routeList));
  ASSERT_TRUE(started.ok) << started.message;
  const auto view = owner.gameViewWhere(accelerated, 15s);
  ASSERT_TRUE(view.has_value()) << "the owner sees its session reach the success page";
  EXPECT_EQ(view->page, session::GamePage::Success);
  EXPECT_EQ(view->nodeName, text::gbk("香港一区"));
  EXPECT_GT(view->latencyMs, 0) << "the demo tunnel answered the probe";
  std::string shown;
  // Lists the routes on the tunnel device inside the namespace.
  m_ns->run({"ip", "-4", "route", "show", "dev", "lanshu"}, &shown);
  EXPECT_NE(shown.find(block), std::string::npos) << "the game's routes go through the tunnel\n" << shown;

  Client watcher(m_service->socketPath());
  ASSERT_TRUE(watcher.call(protocol::Hello{}).ok);
  // A second client cannot start while another client's session runs.
  const protocol::Answer busy = watcher.call(demoStart(routeList));
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.error, ErrorCode::Busy);
  // Stop from a client that does not own the session is refused with the same Busy code.
  EXPECT_EQ(watcher.call(protocol::Stop{}).error, ErrorCode::Busy) << "only its owner stops a session";
  EXPECT_TRUE(watcher.call(protocol::Status{}).ok);
  // The views that come with the Status answer already show the running session.
  EXPECT_TRUE(watcher.gameViewWhere(accelerated, 2s).has_value()) << "status shows the running session";
  ASSERT_TRUE(watcher.call(protocol::Subscribe{}).ok);
  // Counting views before the subscribe lets the check below show that new ones came from it.
  const int seen = watcher.gameViewsSeen();
  EXPECT_TRUE(watcher.gameViewWhere([&](const session::GameSessionView& v) { return v.elapsedSeconds >= 2; }, 5s))
      << "a subscriber gets the ticks";
  EXPECT_GT(watcher.gameViewsSeen(), seen);

  // Dropping the owner's connection must end its session.
  owner.close();
  // The time is taken right after the close, to bound how long the service takes to notice.
  const auto closedAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(routesUntil([&](const std::string& r) { return r.find(block) == std::string::npos; }, 2s))
      << "the owner went: its session stopped and the routes with it\n"
      << routes();
  EXPECT_LE(std::chrono::steady_clock::now() - closedAt, 2s);
  // The watcher is told that the session ended.
  EXPECT_TRUE(watcher.gameViewWhere(
      [](const session::GameSessionView& v) { return v.state == session::GameSessionState::NotAccelerating; }, 3s));

  // Free again: the watcher may start its own.
  EXPECT_TRUE(watcher.call(demoStart(routeList)).ok);
  EXPECT_TRUE(watcher.gameViewWhere(accelerated, 15s).has_value());
  // terminate returns the service's exit status.
  EXPECT_EQ(m_service->terminate(), 0) << "SIGTERM stops the session and ends with 0";
  EXPECT_EQ(m_service->log().find("demo-key"), std::string::npos) << "the node's key is never logged";
  EXPECT_EQ(routes().find(block), std::string::npos) << routes();
  // A service that created its own socket removes it on SIGTERM, unlike the handed-over socket
  // further down.
  EXPECT_FALSE(fs::exists(m_service->socketPath())) << "the socket is removed";
}

TEST_F(ServiceTest, AKilledOwnerLosesItsSessionWithinTwoSeconds) {
  const std::string routeList = demoRouteList(m_dir);
  const std::string block = firstBlock(routeList);
  Client watcher(m_service->socketPath());
  ASSERT_TRUE(watcher.call(protocol::Hello{}).ok);
  ASSERT_TRUE(watcher.call(protocol::Subscribe{}).ok);

  // The owner: a process that starts the session and then only waits, until it is killed.
  const std::string request = kHello + protocol::EncodeRequest({2, demoStart(routeList)});
  // The path and address are prepared before fork, as in exchangeAs.
  const std::string path = m_service->socketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const pid_t owner = ::fork();
  if (owner == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) ::_exit(4);
    static char buffer[65536];
    // The child blocks here until SIGKILL. It does not close the connection itself, so only the
    // kernel ends it.
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::_exit(0);
  }
  // fork returning -1 fails here, before anything waits on the child.
  ASSERT_GT(owner, 0);
  const bool up = watcher.gameViewWhere(accelerated, 15s).has_value();
  // A route snapshot taken while the session runs, before the kill.
  const std::string before = routes();
  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  // The ASSERT comes after kill and waitpid, so a failed start never leaves the child alive
  // holding a session.
  ASSERT_TRUE(up);
  EXPECT_NE(before.find(block), std::string::npos) << before;
  EXPECT_TRUE(routesUntil([&](const std::string& r) { return r.find(block) == std::string::npos; }, 2s))
      << "killed with -9: the service stopped its session\n"
      << routes();
}

// A namespace with a way out (a veth pair to a second namespace, 192.0.2.1 its default gateway),
// so that a foreign network start has a gateway for the domestic blocks.
class NetworkServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LANSHU_REQUIRE_NETNS();
    if (!fs::exists(testing::kServiceProgram)) GTEST_SKIP() << "build lanshud first";
    m_ns = std::make_unique<testing::NetNamespace>("svcnet");
    m_gateway = std::make_unique<testing::NetNamespace>("svcgw");
    ASSERT_TRUE(m_ns->ok() && m_gateway->ok());
    // A veth pair with one end in each namespace. The service's side gets a default gateway
    // through it.
    ASSERT_EQ(testing::runCommand({"ip", "link", "add", "vsvc0", "netns", m_ns->name(), "type", "veth", "peer", "name",
                                   "vsvc1", "netns", m_gateway->name()}),
              0);
    m_ns->ip({"addr", "add", "192.0.2.2/24", "dev", "vsvc0"});
    m_ns->ip({"link", "set", "vsvc0", "up"});
    m_gateway->ip({"addr", "add", "192.0.2.1/24", "dev", "vsvc1"});
    m_gateway->ip({"link", "set", "vsvc1", "up"});
    m_ns->ip({"route", "add", "default", "via", "192.0.2.1"});
    // The table is recorded before the service starts. Later checks require exact equality with
    // it.
    m_before = routes();
    // The service starts only after the veth link and the default route exist.
    m_service = std::make_unique<testing::ServiceProcess>(*m_ns, m_dir.path());
    ASSERT_TRUE(m_service->ok());
  }
  void TearDown() override {
    if (HasFailure() && m_service) std::cerr << "lanshud's log:\n" << m_service->log();
  }
  std::string routes() const { return m_ns->routes(); }
  bool routesAsBeforeWithin(std::chrono::milliseconds timeout) const {
    return m_ns->routesUntil([&](const std::string& r) { return r == m_before; }, timeout);
  }
  // Two nodes; their passwords are searched for in the log at the end of the test.
  static protocol::StartNetwork foreignStart() {
    protocol::StartNetwork start{text::gbk("香港全局"), "127.0.0.21", "net-hk1", "hkpass21", true, 0, {}, "0"};
    start.nodes = {{text::gbk("香港全局"), "127.0.0.21", "net-hk1", "hkpass21"},
                   {text::gbk("日本全局"), "127.0.0.22", "net-jp1", "jppass22"}};
    return start;
  }
  // Reads network views until one is `state`.
  static bool networkState(Client& client, session::NetworkSessionState state, std::chrono::milliseconds timeout) {
    // Unlike gameViewWhere, this does not keep what it reads. Answers and game views read here are
    // discarded, and silence or a close gives false.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      const auto m =
          client.next(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (!m) return false;
      if (const auto* n = std::get_if<protocol::NetworkViewEvent>(&*m); n && n->view.state == state) return true;
    }
    return false;
  }

  testing::ScratchDir m_dir;
  std::unique_ptr<testing::NetNamespace> m_ns;
  std::unique_ptr<testing::NetNamespace> m_gateway;
  std::unique_ptr<testing::ServiceProcess> m_service;
  std::string m_before;
};

TEST_F(NetworkServiceTest, AForeignStartRoutesThroughTheTunnelAndItsOwnersEndRestoresTheTable) {
  {
    Client owner(m_service->socketPath());
    ASSERT_TRUE(owner.call(protocol::Hello{}).ok);
    const protocol::Answer started = owner.call(foreignStart());
    ASSERT_TRUE(started.ok) << started.message;
    ASSERT_TRUE(networkState(owner, session::NetworkSessionState::On, 20s));
    const std::string during = routes();
    // While the session is on, the default route goes through the tunnel device.
    EXPECT_NE(during.find("default dev lanshu"), std::string::npos) << during.substr(0, 500);
    // A domestic block is routed via the gateway.
    EXPECT_NE(during.find("1.0.1.0/24 via 192.0.2.1 dev vsvc0"), std::string::npos) << "a domestic block";

    Client other(m_service->socketPath());
    ASSERT_TRUE(other.call(protocol::Hello{}).ok);
    // A game start with placeholder fields: any start is Busy while a network session runs.
    protocol::StartGame game{"g", "127.0.0.11", "u", "k", ""};
    EXPECT_EQ(other.call(game).error, ErrorCode::Busy) << "one tunnel at a time";
  }
  // Leaving the scope closed the owner's connection, which must restore the table exactly.
  EXPECT_TRUE(routesAsBeforeWithin(2s)) << "the owner went: the table is as it was\n" << routes().substr(0, 500);

  Client again(m_service->socketPath());
  ASSERT_TRUE(again.call(protocol::Hello{}).ok);
  ASSERT_TRUE(again.call(foreignStart()).ok);
  ASSERT_TRUE(networkState(again, session::NetworkSessionState::On, 20s));
  EXPECT_EQ(m_service->terminate(), 0);
  // terminate has returned, so the table is already back when it is compared.
  EXPECT_EQ(routes(), m_before) << "SIGTERM put the table back";
  for (const char* secret : {"hkpass21", "jppass22"}) {
    EXPECT_EQ(m_service->log().find(secret), std::string::npos) << "a line's password is never logged";
  }
}

// A service killed mid-session leaves the domestic blocks it routed through the gateway (the demo
// tunnel's interface dies with it); the next one undoes them from its journal before it serves.
// `repair-network` asks for the same on demand, but never under a running session.
TEST_F(NetworkServiceTest, TheNextServiceUndoesWhatAKilledOneLeft) {
  {
    Client owner(m_service->socketPath());
    ASSERT_TRUE(owner.call(protocol::Hello{}).ok);
    ASSERT_TRUE(owner.call(foreignStart()).ok);
    ASSERT_TRUE(networkState(owner, session::NetworkSessionState::On, 20s));
    // A repair is refused while a session's routes are in the journal.
    EXPECT_EQ(owner.call(protocol::RepairNetwork{}).error, ErrorCode::Busy)
        << "the journal holds this session's routes";
    // The service dies inside the owner's scope, so the owner's connection is still open when it
    // dies.
    m_service->kill9();
  }
  const std::string left = routes();
  ASSERT_NE(left.find("1.0.1.0/24 via 192.0.2.1 dev vsvc0"), std::string::npos) << "the killed service left its routes";
  // The old process object is released before a new service starts in the same directory.
  m_service.reset();
  m_service = std::make_unique<testing::ServiceProcess>(*m_ns, m_dir.path());
  ASSERT_TRUE(m_service->ok()) << m_service->log();
  // Right after startup the table already matches the snapshot, so the journal replay happens
  // before the service serves.
  EXPECT_EQ(routes(), m_before) << "the journal's replay put the table back\n" << routes().substr(0, 500);

  Client client(m_service->socketPath());
  ASSERT_TRUE(client.call(protocol::Hello{}).ok);
  // With no session running, the repair is allowed and has nothing left to undo.
  EXPECT_TRUE(client.call(protocol::RepairNetwork{}).ok) << "nothing runs: the repair runs (and finds nothing)";
  EXPECT_EQ(routes(), m_before);
}

TEST_F(ServiceTest, AServiceStartedAfterAKilledOneTakesOverItsStaleSocket) {
  m_service->kill9();
  // The file outlives a killed service, but nothing listens on it.
  ASSERT_TRUE(fs::exists(m_dir / "run/lanshud.sock")) << "a killed service leaves its socket file";
  // The connect fails, which shows the file is stale.
  EXPECT_FALSE(Client(m_dir / "run/lanshud.sock").connected());
  testing::ServiceProcess next(*m_ns, m_dir.path());
  ASSERT_TRUE(next.ok()) << next.log();
  // The socket is read-write for everyone; who may use it is decided by the admission check on
  // peer credentials, as the first test shows.
  EXPECT_EQ(fs::status(next.socketPath()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                fs::perms::others_read | fs::perms::others_write);
  Client client(next.socketPath());
  EXPECT_TRUE(client.call(protocol::Hello{}).ok);
}

TEST_F(ServiceTest, AServiceHandedItsSocketServesItAndLeavesItToTheManager) {
  // Skips when systemd-socket-activate is not installed.
  if (testing::runCommand({"systemd-socket-activate", "--version"}) != 0) GTEST_SKIP() << "no systemd-socket-activate";
  testing::ScratchDir dir;
  // The socket manager creates the socket and hands it to the service; the scratch directory is
  // separate from the fixture's.
  testing::ServiceProcess activated(*m_ns, dir.path(), kAdmittedGid, testing::SocketOwner::Manager);
  ASSERT_TRUE(activated.ok()) << activated.log();
  Client client(activated.socketPath());
  EXPECT_TRUE(client.call(protocol::Hello{}).ok);
  // nobody, without the group, must still be refused on a socket the manager created.
  const std::string refused = exchangeAs({65534, 65534, {}}, activated.socketPath(), kHello);
  EXPECT_NE(refused.find("\"error\":5"), std::string::npos) << "admission holds for a handed-over socket\n" << refused;
  EXPECT_EQ(activated.terminate(), 0);
  // The log records that the socket was handed over.
  EXPECT_NE(activated.log().find("handed over"), std::string::npos) << activated.log();
  // Unlike a socket the service created, this one remains after SIGTERM.
  EXPECT_TRUE(fs::exists(activated.socketPath())) << "the manager's socket stays";
}

TEST_F(ServiceTest, FrontEndCommandRunsAsTheUserInsideTheNamespace) {
  std::string out;
  // The shell prints the uid, the group list and LANSHU_SOCKET, then touches a file under
  // XDG_STATE_HOME.
  const auto argv =
      testing::FrontEndCommand(*m_ns, m_service->socketPath(), {65534, 65534, {kAdmittedGid}}, m_dir / "front/",
                               {"sh", "-c", "id -u; id -G; echo $LANSHU_SOCKET; touch $XDG_STATE_HOME/w"});
  // Exit status 0 also requires that the touch in the state directory succeeded.
  ASSERT_EQ(testing::runCommand(argv, &out), 0) << out;
  // touch prints nothing, so the output is exactly three lines.
  EXPECT_EQ(out, "65534\n65534 " + std::to_string(kAdmittedGid) + "\n" + m_service->socketPath() + "\n");
}

}  // namespace
}  // namespace lanshu::service
