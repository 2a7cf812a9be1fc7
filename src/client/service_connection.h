#pragma once
// The front end's connection to the service (lanshud): the hello, requests with their answers, the
// sessions' views as they come, and the loss of the service.
//
// Threads: one reader thread reads the socket and posts every message it decodes to the front end's
// strand (a SessionHost: the UI thread, lanshu-cli's loop), where answers find their request and
// views reach the listeners; the reader is joined by the destructor. connect() blocks its caller;
// every other method but post() and the destructor's shutdown runs on the strand. The connection is
// destroyed on the strand; messages it posted that have not run by then are dropped.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_stream.h"
#include "base/result.h"
#include "protocol/messages.h"
#include "session/game_session_view.h"
#include "session/network_session_view.h"
#include "session/session_host.h"

namespace lanshu::client {

// Why connect() failed.
enum class ConnectFailure {
  NoService,  // no socket, or nobody listens on it
  Refused,    // the service (or the socket's permissions) turned this user away
  Protocol,   // something answered, but not as the service does
};

struct ConnectError {
  ConnectFailure kind = ConnectFailure::NoService;
  std::string message;  // UTF-8, one line: the service's own words when it refused
};

class ServiceConnection {
 public:
  // Opens the stream (platform::ConnectServiceSocket, a test's socket). Its error's code is an
  // errno (ENOENT, ECONNREFUSED, EACCES, ...).
  using Opener = std::function<Result<std::unique_ptr<ByteStream>>()>;
  using AnswerHandler = std::function<void(const protocol::Answer&)>;
  using GameViewListener = std::function<void(const session::GameSessionView&)>;
  using NetworkViewListener = std::function<void(const session::NetworkSessionView&)>;
  using LostListener = std::function<void(const std::string& reasonUtf8)>;

  // How long connect() waits for the answer to its hello.
  static constexpr int kHelloTimeoutMs = 5000;

  ServiceConnection(session::SessionHost& host, Opener opener);
  // Shuts the stream and joins the reader. On the strand.
  ~ServiceConnection();
  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;

  // Opens the stream, says hello and waits for its answer, then starts the reader. Blocks up to
  // kHelloTimeoutMs after the stream is open. nullopt: connected.
  std::optional<ConnectError> connect();
  bool connected() const { return m_connected && !m_lost; }

  // Sends `request` with a new id; `onAnswer` (may be empty) gets its answer on the strand. A request
  // that cannot be sent (too large, the service lost) is answered at once (posted) with an error.
  void request(protocol::Request request, AnswerHandler onAnswer = {});
  // request() from any thread (a worker's probe): posted to the strand first; dropped with the
  // connection.
  void post(protocol::Request request, AnswerHandler onAnswer = {});

  // Listeners, on the strand: every game-view and network-view event; the loss of the service,
  // reported once (the requests still waiting are answered with an error first).
  void addGameViewListener(GameViewListener listener) { m_gameListeners.push_back(std::move(listener)); }
  void addNetworkViewListener(NetworkViewListener listener) { m_networkListeners.push_back(std::move(listener)); }
  void addLostListener(LostListener listener) { m_lostListeners.push_back(std::move(listener)); }

  // Requests sent and not yet answered.
  std::size_t pendingRequests() const { return m_pending.size(); }

 private:
  void readLoop();  // the reader thread
  void dispatch(protocol::ServiceMessage message);
  void lose(const std::string& reason);
  void postGuarded(std::function<void()> task);

  session::SessionHost& m_host;
  Opener m_opener;
  std::unique_ptr<ByteStream> m_stream;
  std::string m_buffer;  // bytes read past the hello's answer, for the reader
  std::mutex m_writeMutex;
  bool m_connected = false;
  bool m_lost = false;
  std::uint64_t m_nextId = 1;
  std::map<std::uint64_t, AnswerHandler> m_pending;
  std::vector<GameViewListener> m_gameListeners;
  std::vector<NetworkViewListener> m_networkListeners;
  std::vector<LostListener> m_lostListeners;
  // Read on the strand by the tasks this connection posted: false once it is being destroyed.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  std::thread m_reader;  // last: joined first
};

}  // namespace lanshu::client
