#pragma once
// lanshud's logic: who is admitted, what each request does, which connection owns the running
// session and who sees its views. It knows no socket: the daemon hands it each connection's
// credentials and lines (from its I/O thread) and gives it the way to send and to close.
//
// A client sends its next request once it has its answers: a connection with more than
// kMaxQueuedRequests requests not yet handled floods the strand and is dropped.
//
// Rules of a connection: the first request is `hello`, after the peer's admission is checked (root,
// or the admitted group among its groups); a peer that is not admitted gets one Refused answer and
// is closed. A malformed, unknown or too large request gets its error answer and the connection is
// closed; nothing else happens. A start while another connection's session runs is answered Busy;
// the session belongs to the connection that started it, and is stopped when that connection goes.
//
// Threads: opened(), line() and closed() on the I/O thread: they only decode and post to the
// strand. Everything else runs on the strand (the SessionHost), where the sessions run too. The
// probes, the IPsec repair and the journal's replay run on workers of the service; their answers
// are posted back. shutdown() on the strand's thread, outside any task (the daemon's main once it stops
// running the loop for requests), then the destructor.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/random.h"
#include "base/workers.h"
#include "nodes/latency.h"
#include "protocol/messages.h"
#include "session/client_state.h"
#include "session/event_loop.h"
#include "session/game_session.h"
#include "session/network_session.h"
#include "tunnel/game_tunnel_services.h"
#include "tunnel/ipsec_repair_actions.h"
#include "tunnel/network_tunnel_services.h"
#include "web/http_get.h"

namespace lanshu::service {

using ConnectionId = std::uint64_t;
inline constexpr int kMaxQueuedRequests = 1024;

struct Peer {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::vector<std::uint32_t> groups;
};

// Root, or `admittedGid` as the primary or a supplementary group.
bool IsAdmitted(const Peer& peer, std::uint32_t admittedGid);
// The one line a refused user reads: how to be admitted.
std::string RefusalMessage(const std::string& userName, const std::string& groupName);

struct ServiceParts {
  session::EventLoop* loop = nullptr;     // the strand
  session::ClientState* state = nullptr;  // the dialler over the facility, the nodes, the acceleration words
  // The game session's services of this machine over `routeList`, which answers with the route
  // list text of the start being made instead of downloading it.
  std::function<tunnel::GameTunnelServices(web::Fetch routeList)> gameServices;
  tunnel::NetworkTunnelServices networkServices;
  tunnel::IpsecRepairActions* repair = nullptr;  // nullptr: none on this machine
  nodes::Prober probe;                           // any thread
  std::function<void()> replayJournal;           // puts back what a killed session left; any thread
  Random* random = nullptr;                      // the automatic node change's draw
  std::uint32_t admittedGid = 0;
  std::function<std::string(std::uint32_t uid)> userName;
  std::string groupName;
  // The socket's side: bytes to one connection, and its close once they are sent. Any thread.
  std::function<void(ConnectionId, std::string)> send;
  std::function<void(ConnectionId)> closeAfterSending;
  std::function<void(ConnectionId)> drop;  // closes at once, whatever is queued
  int maxProbesInFlight = 8;
};

class Service {
 public:
  explicit Service(ServiceParts parts);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // I/O thread.
  void opened(ConnectionId id, const Peer& peer);
  void line(ConnectionId id, const std::string& line);
  void closed(ConnectionId id);

  // Stops every session (hang-up, routes put back) and joins the workers. Runs the strand's loop
  // itself meanwhile, up to `wait`.
  void shutdown(std::chrono::milliseconds wait = std::chrono::seconds(15));

 private:
  enum class Kind { None, Game, Network };
  struct Connection {
    Peer peer;
    bool greeted = false;
    bool subscribed = false;
    bool closing = false;
  };

  // Strand.
  void handle(ConnectionId id, const Result<protocol::RequestMessage>& decoded, std::uint64_t refusedId);
  void handleRequest(ConnectionId id, Connection& c, const protocol::RequestMessage& message);
  void answer(ConnectionId id, std::uint64_t requestId);
  void fail(ConnectionId id, std::uint64_t requestId, protocol::ErrorCode code, const std::string& message, bool close);
  void sendMessage(ConnectionId id, const protocol::ServiceMessage& message);
  void sendViews(ConnectionId id);
  void broadcastGame(const session::GameSessionView& view);
  void broadcastNetwork(const session::NetworkSessionView& view);
  void startGame(ConnectionId id, std::uint64_t requestId, const protocol::StartGame& start);
  void startNetwork(ConnectionId id, std::uint64_t requestId, const protocol::StartNetwork& start);
  void stop(ConnectionId id, std::uint64_t requestId);
  void stopSessionOf(ConnectionId id);
  void stopRunning(Kind kind);
  Kind runningKind() const;
  bool mayControl(ConnectionId id) const;
  void runOnWorker(const char* name, ConnectionId id, std::uint64_t requestId,
                   std::function<std::vector<int>(std::stop_token)> job);

  ServiceParts m_parts;
  std::map<ConnectionId, Connection> m_connections;
  std::optional<ConnectionId> m_owner;  // of the running session
  Kind m_ownedKind = Kind::None;
  bool m_stopNetworkOnceUp = false;  // its owner went while it was starting
  bool m_stopping = false;           // shutdown has begun: nothing starts any more
  bool m_networkStarted = false;     // the delete list is applied at shutdown
  std::shared_ptr<std::string> m_routeList = std::make_shared<std::string>();  // read on the game's worker
  std::shared_ptr<std::mutex> m_routeListMutex = std::make_shared<std::mutex>();
  std::mutex m_goneMutex;
  std::set<ConnectionId> m_gone;         // closed on the I/O thread, not yet on the strand
  std::map<ConnectionId, int> m_queued;  // requests posted to the strand and not yet handled
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  base::Workers m_workers;
  std::unique_ptr<session::GameSession> m_game;
  std::unique_ptr<session::NetworkSession> m_network;
};

}  // namespace lanshu::service
