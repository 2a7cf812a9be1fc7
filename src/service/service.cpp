/*
 * Serves the acceleration service's client connections. opened, line and closed post their work to
 * the UI strand, where handle admits a connection by uid and groups, requires a hello of the same
 * protocol version first, and passes later requests to handleRequest. One connection owns the
 * running game or network session (m_owner, m_ownedKind), and view changes go to subscribed
 * connections and to that owner. Repair, journal replay and probes run on m_workers and post their
 * answer back. shutdown stops the sessions and then the workers within one time budget.
 */
#include "service/service.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "nodes/probe_many.h"
#include "tunnel/ipsec_repair.h"
#include "tunnel/route_files.h"

namespace lanshu::service {
namespace {

constexpr const char* kLog = "service";
// The game session's route list comes in the request; this stands where its address was.
constexpr const char* kRouteListFromRequest = "request:route-list";

std::string who(ConnectionId id) { return "connection " + std::to_string(id); }

}  // namespace

bool IsAdmitted(const Peer& peer, std::uint32_t admittedGid) {
  // uid 0 is always admitted; otherwise the primary gid or any supplementary group must be the
  // admitted one.
  if (peer.uid == 0) return true;
  if (peer.gid == admittedGid) return true;
  return std::find(peer.groups.begin(), peer.groups.end(), admittedGid) != peer.groups.end();
}

std::string RefusalMessage(const std::string& userName, const std::string& groupName) {
  // Example: user "ana" and group "accel" give a text ending in "sudo adduser ana accel, then log
  // in again".
  return "the acceleration service admits only members of the group " + groupName +
         "; ask an administrator: sudo adduser " + userName + " " + groupName + ", then log in again";
}

Service::Service(ServiceParts parts) : m_parts(std::move(parts)) {
  session::GameSessionParts game;
  game.host = m_parts.loop;
  game.dialler = &m_parts.state->dialler;
  game.acceleration = &m_parts.state->acceleration;
  game.repair = m_parts.repair;
  // The callback captures m_routeList and m_routeListMutex rather than this, and ignores its
  // address argument, so it always returns the route list that the latest startGame stored, under
  // the mutex.
  game.services = m_parts.gameServices([text = m_routeList, mutex = m_routeListMutex](const std::string&) {
    std::lock_guard lock(*mutex);
    return *text;
  });
  m_game = std::make_unique<session::GameSession>(std::move(game));
  m_game->subscribe([this](const session::GameSessionView& view) { broadcastGame(view); });

  m_network = std::make_unique<session::NetworkSession>(
      session::ClientNetworkSessionParts(*m_parts.state, *m_parts.loop, *m_parts.random, m_parts.networkServices));
  m_network->subscribe([this](const session::NetworkSessionView& view) {
    // Off clears a pending stop, so a start that failed leaves no stop behind for the next start.
    if (view.state == session::NetworkSessionState::Off) m_stopNetworkOnceUp = false;
    if (view.state == session::NetworkSessionState::On && m_stopNetworkOnceUp) {
      m_stopNetworkOnceUp = false;
      // The stop runs later on the UI strand instead of inside this view notification; the weak
      // pointer drops it once m_alive is gone.
      m_parts.loop->postToUi([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock()) stopRunning(Kind::Network);
      });
    }
    broadcastNetwork(view);
  });
}

Service::~Service() {
  *m_alive = false;
  // Workers are stopped while the sessions and m_parts that their jobs use still exist.
  m_workers.stopAll();
  m_game.reset();
  m_network.reset();
}

void Service::opened(ConnectionId id, const Peer& peer) {
  m_parts.loop->postToUi([this, id, peer, alive = std::weak_ptr<bool>(m_alive)] {
    if (!alive.lock()) return;
    // m_connections is touched only on the strand; operator[] creates the entry.
    m_connections[id].peer = peer;
  });
}

void Service::line(ConnectionId id, const std::string& text) {
  {
    std::lock_guard lock(m_goneMutex);
    if (m_gone.contains(id)) return;
    // m_queued counts lines posted but not yet handled; handle lowers it, and a connection that
    // exceeds kMaxQueuedRequests is dropped.
    if (++m_queued[id] > kMaxQueuedRequests) {
      log::warning(kLog, who(id) + " sends requests faster than it reads answers: dropped");
      m_gone.insert(id);
      m_parts.drop(id);
      return;
    }
  }
  // Decoding happens before posting; for a request that does not decode, its id is still extracted
  // so the error answer can name it.
  auto decoded = protocol::DecodeRequest(text);
  const std::uint64_t refusedId = decoded ? 0 : protocol::RefusedRequestId(text);
  m_parts.loop->postToUi([this, id, decoded = std::move(decoded), refusedId, alive = std::weak_ptr<bool>(m_alive)] {
    if (alive.lock()) handle(id, decoded, refusedId);
  });
}

void Service::closed(ConnectionId id) {
  {
    std::lock_guard lock(m_goneMutex);
    m_gone.insert(id);  // its lines still queued on the strand are dropped there
  }
  m_parts.loop->postToUi([this, id, alive = std::weak_ptr<bool>(m_alive)] {
    if (!alive.lock()) return;
    {
      std::lock_guard lock(m_goneMutex);
      m_gone.erase(id);  // everything it posted before has run
      m_queued.erase(id);
    }
    // Only the owner's departure stops a session; other connections just lose their entry.
    if (m_owner == id) {
      log::info(kLog, who(id) + " went: its session stops");
      stopSessionOf(id);
    }
    m_connections.erase(id);
  });
}

void Service::handle(ConnectionId id, const Result<protocol::RequestMessage>& decoded, std::uint64_t refusedId) {
  {
    std::lock_guard lock(m_goneMutex);
    // The count goes down even for a gone connection, so it always matches the lines still on the
    // strand.
    if (const auto q = m_queued.find(id); q != m_queued.end()) --q->second;
    if (m_gone.contains(id)) return;
  }
  const auto it = m_connections.find(id);
  // closing is set by fail with close, so requests that arrive after a refusal are ignored.
  if (it == m_connections.end() || it->second.closing) return;
  Connection& c = it->second;
  const std::uint64_t requestId = decoded ? decoded->id : refusedId;
  // During shutdown every request is refused and its connection closed.
  if (m_stopping) {
    fail(id, requestId, protocol::ErrorCode::Failed, "the acceleration service is stopping", true);
    return;
  }
  // Admission is checked before the decode result, so an unadmitted peer is refused even when it
  // sends malformed text.
  if (!c.greeted && !IsAdmitted(c.peer, m_parts.admittedGid)) {
    log::info(kLog, who(id) + " of uid " + std::to_string(c.peer.uid) + " is not admitted");
    // Without a name lookup the message shows the numeric uid.
    const std::string user = m_parts.userName ? m_parts.userName(c.peer.uid) : std::to_string(c.peer.uid);
    fail(id, requestId, protocol::ErrorCode::Refused, RefusalMessage(user, m_parts.groupName), true);
    return;
  }
  if (!decoded) {
    log::info(kLog, who(id) + ": " + decoded.error().detail);
    fail(id, requestId, static_cast<protocol::ErrorCode>(decoded.error().code), decoded.error().detail, true);
    return;
  }
  // The first decoded request must be a hello of kVersion; anything else closes the connection.
  if (!c.greeted) {
    const auto* hello = std::get_if<protocol::Hello>(&decoded->request);
    if (hello == nullptr) {
      fail(id, requestId, protocol::ErrorCode::Malformed, "the first request is hello", true);
      return;
    }
    if (hello->version != protocol::kVersion) {
      fail(id, requestId, protocol::ErrorCode::Version,
           "this service speaks protocol version " + std::to_string(protocol::kVersion), true);
      return;
    }
    c.greeted = true;
    log::info(kLog, who(id) + " of uid " + std::to_string(c.peer.uid) + " is admitted");
    answer(id, requestId);
    return;
  }
  handleRequest(id, c, *decoded);
}

void Service::handleRequest(ConnectionId id, Connection& c, const protocol::RequestMessage& message) {
  const std::uint64_t requestId = message.id;
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, protocol::Hello>) {
          answer(id, requestId);
        } else if constexpr (std::is_same_v<T, protocol::Status>) {
          answer(id, requestId);
          // The answer goes first and then both views, so a status request always receives the
          // current game and network views.
          sendViews(id);
        } else if constexpr (std::is_same_v<T, protocol::Subscribe>) {
          c.subscribed = true;
          answer(id, requestId);
        } else if constexpr (std::is_same_v<T, protocol::StartGame>) {
          startGame(id, requestId, r);
        } else if constexpr (std::is_same_v<T, protocol::StartNetwork>) {
          startNetwork(id, requestId, r);
        } else if constexpr (std::is_same_v<T, protocol::Stop>) {
          stop(id, requestId);
        } else if constexpr (std::is_same_v<T, protocol::Return>) {
          // Return acts on the running session, so only a connection that may control it is
          // allowed.
          if (!mayControl(id)) {
            fail(id, requestId, protocol::ErrorCode::Busy, "another client's session runs", false);
            return;
          }
          answer(id, requestId);
          m_game->OnReturnClicked();
        } else if constexpr (std::is_same_v<T, protocol::Repair>) {
          // Jobs that measure nothing answer with an empty latency list.
          runOnWorker("ipsec-repair", id, requestId, [this](std::stop_token) {
            if (m_parts.repair) tunnel::RunIpsecRepair(*m_parts.repair);
            return std::vector<int>{};
          });
        } else if constexpr (std::is_same_v<T, protocol::RepairNetwork>) {
          runOnWorker("journal-replay", id, requestId, [this](std::stop_token) {
            if (m_parts.replayJournal) m_parts.replayJournal();
            return std::vector<int>{};
          });
        } else if constexpr (std::is_same_v<T, protocol::Probe>) {
          runOnWorker("service-probe", id, requestId, [this, addresses = r.addresses](std::stop_token stop) {
            // Every address starts at 0 (no answer), and each result is stored at its index.
            std::vector<int> latencies(addresses.size(), 0);
            nodes::ProbeMany(
                addresses, m_parts.probe,
                [&](int index, int latencyMs) {
                  latencies[static_cast<std::size_t>(index)] = latencyMs;
                  return true;
                },
                m_parts.maxProbesInFlight, stop);
            return latencies;
          });
        }
      },
      message.request);
}

void Service::answer(ConnectionId id, std::uint64_t requestId) {
  protocol::Answer a;
  a.id = requestId;
  sendMessage(id, a);
}

void Service::fail(ConnectionId id, std::uint64_t requestId, protocol::ErrorCode code, const std::string& message,
                   bool close) {
  protocol::Answer a;
  a.id = requestId;
  a.ok = false;
  a.error = code;
  a.message = message;
  sendMessage(id, a);
  if (close) {
    if (const auto it = m_connections.find(id); it != m_connections.end()) it->second.closing = true;
    m_parts.closeAfterSending(id);
  }
}

void Service::sendMessage(ConnectionId id, const protocol::ServiceMessage& message) {
  m_parts.send(id, protocol::EncodeServiceMessage(message));
}

void Service::sendViews(ConnectionId id) {
  sendMessage(id, protocol::GameViewEvent{m_game->view()});
  sendMessage(id, protocol::NetworkViewEvent{m_network->view()});
}

void Service::broadcastGame(const session::GameSessionView& view) {
  std::string line;
  for (const auto& [id, c] : m_connections) {
    // Connections that are closing or not yet greeted get nothing; an unsubscribed one gets only
    // the views of the session kind it owns.
    if (c.closing || !c.greeted) continue;
    if (!c.subscribed && !(m_owner == id && m_ownedKind == Kind::Game)) continue;
    // The event is encoded at most once, and only when some connection receives it.
    if (line.empty()) line = protocol::EncodeServiceMessage(protocol::GameViewEvent{view});
    m_parts.send(id, line);
  }
}

void Service::broadcastNetwork(const session::NetworkSessionView& view) {
  std::string line;
  for (const auto& [id, c] : m_connections) {
    if (c.closing || !c.greeted) continue;
    if (!c.subscribed && !(m_owner == id && m_ownedKind == Kind::Network)) continue;
    if (line.empty()) line = protocol::EncodeServiceMessage(protocol::NetworkViewEvent{view});
    m_parts.send(id, line);
  }
}

Service::Kind Service::runningKind() const {
  // A game session takes precedence when both report as running.
  if (m_game->state() != session::GameSessionState::NotAccelerating) return Kind::Game;
  if (m_network->state() != session::NetworkSessionState::Off) return Kind::Network;
  return Kind::None;
}

bool Service::mayControl(ConnectionId id) const {
  // Control is allowed when nothing runs, no one owns, the caller owns, or the owner's connection
  // has closed.
  return runningKind() == Kind::None || !m_owner || *m_owner == id || !m_connections.contains(*m_owner);
}

void Service::startGame(ConnectionId id, std::uint64_t requestId, const protocol::StartGame& start) {
  const Kind running = runningKind();
  // Only the owner of a running game may start a game again; the owner of a running network
  // session is told to stop it first.
  if (running != Kind::None && !(running == Kind::Game && m_owner == id)) {
    fail(id, requestId, protocol::ErrorCode::Busy,
         m_owner == id ? "the network acceleration runs: stop it first" : "another client's session runs", false);
    return;
  }
  {
    // The list is stored before the start, so the services callback already returns it.
    std::lock_guard lock(*m_routeListMutex);
    *m_routeList = start.routeList;
  }
  m_owner = id;
  m_ownedKind = Kind::Game;
  log::info(kLog, who(id) + " starts a game session through " + start.serverAddress);
  answer(id, requestId);
  m_game->startGameAcceleration(session::GameSessionTarget{
      start.nodeName, start.serverAddress, start.userName, start.key, kRouteListFromRequest, {}});
}

void Service::startNetwork(ConnectionId id, std::uint64_t requestId, const protocol::StartNetwork& start) {
  const Kind running = runningKind();
  if (running != Kind::None && !(running == Kind::Network && m_owner == id)) {
    fail(id, requestId, protocol::ErrorCode::Busy,
         m_owner == id ? "the game acceleration runs: stop it first" : "another client's session runs", false);
    return;
  }
  session::ClientState& state = *m_parts.state;
  std::string kept;
  for (const protocol::DialupNode& n : start.nodes) {
    kept += n.name + "||" + n.serverAddress + "||" + n.userName + "||" + n.password + "||0\r\n";
  }
  state.nodes.setKeptNetworkListText(std::move(kept));
  state.nodes.setCurrentNetworkNode({start.nodeName, start.serverAddress, start.userName, start.password, "0"});
  state.acceleration.selectedNetworkMode.store(start.foreign ? tunnel::NetworkModeButton::Foreign
                                                             : tunnel::NetworkModeButton::Global);
  state.acceleration.NetworkVpnStrategy.store(start.strategy);
  m_network->setAutoChangeInterval(start.changeMinutes);
  m_owner = id;
  m_ownedKind = Kind::Network;
  m_networkStarted = true;
  log::info(kLog, who(id) + " starts the network session through " + start.serverAddress +
                      (start.foreign ? " (foreign)" : " (global)"));
  answer(id, requestId);
  // Only a start from no session toggles; a repeated start by the network's owner replaces the
  // nodes and settings without toggling.
  if (running == Kind::None) m_network->ToggleNetworkAcceleration();
}

void Service::stop(ConnectionId id, std::uint64_t requestId) {
  if (!mayControl(id)) {
    fail(id, requestId, protocol::ErrorCode::Busy, "another client's session runs", false);
    return;
  }
  answer(id, requestId);
  // Answered before stopping; when nothing runs, stopRunning does nothing.
  stopRunning(runningKind());
}

void Service::stopSessionOf(ConnectionId id) {
  if (m_owner != id) return;
  stopRunning(runningKind());
  // Ownership is cleared even when the stop has only been deferred until the start completes.
  m_owner.reset();
  m_ownedKind = Kind::None;
}

void Service::stopRunning(Kind kind) {
  if (kind == Kind::Game) {
    m_game->StopGameAcceleration();
  } else if (kind == Kind::Network) {
    // The toggle does nothing while a start is under way: it is stopped once it has come up (a
    // failed start puts the routes back by itself).
    if (m_parts.state->acceleration.networkButton.load() == tunnel::NetworkButton::Stop) {
      m_network->ToggleNetworkAcceleration();
    } else if (m_network->state() == session::NetworkSessionState::Starting) {
      // The network subscriber sees this flag when the state becomes On and posts the stop then.
      m_stopNetworkOnceUp = true;
    }
  }
}

void Service::runOnWorker(const char* name, ConnectionId id, std::uint64_t requestId,
                          std::function<std::vector<int>(std::stop_token)> job) {
  // Thread: the worker; the answer is sent from the strand.
  const bool started = m_workers.start(
      name, [this, id, requestId, job = std::move(job), alive = std::weak_ptr<bool>(m_alive)](std::stop_token stop) {
        std::vector<int> result = job(stop);
        // A stopped job posts no answer.
        if (stop.stop_requested()) return;
        m_parts.loop->postToUi([this, id, requestId, result = std::move(result), alive] {
          // The answer is dropped when its connection closed while the job ran.
          if (!alive.lock() || !m_connections.contains(id)) return;
          protocol::Answer a;
          a.id = requestId;
          a.latencies = result;
          sendMessage(id, a);
        });
      });
  // When the workers refuse new jobs, the request fails but the connection stays open.
  if (!started) fail(id, requestId, protocol::ErrorCode::Failed, "the service is stopping", false);
}

void Service::shutdown(std::chrono::milliseconds wait) {
  session::EventLoop& loop = *m_parts.loop;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Each wait below gets what is left of the one budget, never less than zero.
  const auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  // Set first, so requests arriving during shutdown are refused.
  m_stopping = true;
  stopRunning(Kind::Game);
  // While a network start or stop is under way the button reads Busy; waiting lets NetworkMode
  // settle before it is checked.
  loop.runUntil([&] { return m_parts.state->acceleration.networkButton.load() != tunnel::NetworkButton::Busy; },
                left());
  // Only a network session in Tunnel mode is stopped.
  if (m_parts.state->acceleration.NetworkMode.load() == tunnel::NetworkMode::Tunnel) stopRunning(Kind::Network);
  loop.runUntil([&] { return m_game->workersRunning() == 0 && m_network->workersRunning() == 0; }, left());
  // Session workers that are still running after the budget are stopped here.
  m_game->stopWorkers();
  m_network->stopWorkers();
  m_workers.stopAll();
  // Whatever still runs: hang up, and the domestic routes go as the delete list says.
  m_parts.state->dialler.HangUpTunnel();
  // Only a service that ever started the network session applies the delete list.
  if (m_networkStarted && m_parts.networkServices.applyRouteFile) {
    m_parts.networkServices.applyRouteFile(tunnel::kForeignDeleteRouteFile);
  }
  log::info(kLog, "every session has stopped");
}

}  // namespace lanshu::service
