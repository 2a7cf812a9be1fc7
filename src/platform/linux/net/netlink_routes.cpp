// Applying route files by programming the kernel's main routing table over rtnetlink.
//
// All valid routes of a file go to the kernel in one netlink batch on one socket. The batch is
// sent in pages of a few dozen messages: only the last message of a page asks for an
// acknowledgement, so the kernel answers a page with its refusals (one error message per refused
// route) and a single final acknowledgement. Pages keep those answers well inside the socket's
// receive buffer, so no refusal is ever lost, and the whole batch costs a few hundred system calls
// instead of one request and answer per route.

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "platform/journal.h"
#include "platform/linux/net/route_undo.h"
#include "platform/routes.h"
#include "tunnel/route_file.h"

namespace lanshu::platform {
namespace {

constexpr std::string_view kLog = "routes";
constexpr std::size_t kMessagesPerPage = 64;
constexpr int kReceiveBufferBytes = 1 << 20;
constexpr int kIndividualRefusalsLogged = 50;
constexpr std::size_t kMaxRouteFileBytes = 16u << 20;

struct SocketCloser {
  void operator()(mnl_socket* socket) const { mnl_socket_close(socket); }
};
using Socket = std::unique_ptr<mnl_socket, SocketCloser>;

struct DefaultRoute {
  std::optional<std::uint32_t> gateway;  // host order; none for a default route on a device
  std::uint32_t interfaceIndex = 0;
  std::uint32_t metric = 0;
};

void noteNoPermission() {
  log::once(log::Level::Warning, kLog, "no-cap-net-admin",
            "routes cannot be changed: this process lacks CAP_NET_ADMIN (give the client that capability)");
}

Socket openSocket() {
  Socket socket(mnl_socket_open(NETLINK_ROUTE));
  if (!socket) return nullptr;
  if (mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) return nullptr;
  int on = 1;
  // Refusals carry only the header of the refused message, plus the kernel's reason text.
  mnl_socket_setsockopt(socket.get(), NETLINK_CAP_ACK, &on, sizeof on);
  mnl_socket_setsockopt(socket.get(), NETLINK_EXT_ACK, &on, sizeof on);
  const int fd = mnl_socket_get_fd(socket.get());
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes, sizeof kReceiveBufferBytes) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  }
  // A kernel answer that never comes must not hang the session thread.
  const timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return socket;
}

// --- the default route of the main table ----------------------------------------------------

int routeAttribute(const nlattr* attr, void* data) {
  auto** table = static_cast<const nlattr**>(data);
  if (mnl_attr_type_valid(attr, RTA_MAX) < 0) return MNL_CB_OK;
  const int type = mnl_attr_get_type(attr);
  switch (type) {
    case RTA_TABLE:
    case RTA_OIF:
    case RTA_GATEWAY:
    case RTA_PRIORITY:
      if (mnl_attr_validate(attr, MNL_TYPE_U32) < 0) return MNL_CB_OK;
      break;
    default:
      break;
  }
  table[type] = attr;
  return MNL_CB_OK;
}

int defaultRouteMessage(const nlmsghdr* message, void* data) {
  auto* best = static_cast<std::optional<DefaultRoute>*>(data);
  const auto* rtm = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
  if (rtm->rtm_family != AF_INET || rtm->rtm_dst_len != 0 || rtm->rtm_type != RTN_UNICAST) return MNL_CB_OK;
  const nlattr* table[RTA_MAX + 1] = {};
  mnl_attr_parse(message, sizeof(*rtm), routeAttribute, table);
  const std::uint32_t routeTable = table[RTA_TABLE] ? mnl_attr_get_u32(table[RTA_TABLE]) : rtm->rtm_table;
  if (routeTable != RT_TABLE_MAIN || !table[RTA_OIF]) return MNL_CB_OK;
  DefaultRoute route;
  route.interfaceIndex = mnl_attr_get_u32(table[RTA_OIF]);
  if (table[RTA_GATEWAY]) route.gateway = ntohl(mnl_attr_get_u32(table[RTA_GATEWAY]));
  if (table[RTA_PRIORITY]) route.metric = mnl_attr_get_u32(table[RTA_PRIORITY]);
  // The kernel uses the default route with the lowest metric; so do we.
  if (!*best || route.metric < (*best)->metric) *best = route;
  return MNL_CB_OK;
}

// The main table's default route, or nothing when there is none (or it cannot be read).
std::optional<DefaultRoute> mainDefaultRoute(mnl_socket* socket, unsigned sequence) {
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* request = mnl_nlmsg_put_header(buffer.data());
  request->nlmsg_type = RTM_GETROUTE;
  request->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request->nlmsg_seq = sequence;
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(rtmsg)));
  rtm->rtm_family = AF_INET;
  if (mnl_socket_sendto(socket, request, request->nlmsg_len) < 0) return std::nullopt;
  const unsigned portId = mnl_socket_get_portid(socket);
  std::optional<DefaultRoute> best;
  while (true) {
    const ssize_t received = mnl_socket_recvfrom(socket, buffer.data(), buffer.size());
    if (received < 0) {
      log::warning(kLog, std::string("cannot read the routing table: ") + std::strerror(errno));
      return std::nullopt;
    }
    const int result =
        mnl_cb_run(buffer.data(), static_cast<size_t>(received), sequence, portId, defaultRouteMessage, &best);
    if (result == MNL_CB_STOP) break;
    if (result < 0) return std::nullopt;
  }
  return best;
}

// --- building the batch ----------------------------------------------------------------------

struct KernelRoute {
  tunnel::RouteLine line;  // with every "default" resolved except an interface left to the kernel
  int lineNumber = 0;
};

// Resolves the "default" tokens; nothing when they need a default route that does not exist.
std::optional<KernelRoute> resolve(const tunnel::RouteLine& line, int lineNumber,
                                   const std::optional<DefaultRoute>& defaultRoute) {
  KernelRoute route{line, lineNumber};
  // A delete line's "default" tokens constrain nothing: it removes the route that the add line
  // installed for that destination, even when the default route has changed in between (a
  // tunnel that is still the default route while it hangs up, or no default route at all).
  if (line.action == tunnel::RouteAction::Delete) return route;
  if (!line.gateway && !defaultRoute) return std::nullopt;
  if (!line.metric) route.line.metric = defaultRoute ? defaultRoute->metric : 0;
  if (!line.gateway) {
    route.line.gateway = defaultRoute->gateway;  // may stay empty: a default route on a device
    if (!line.interfaceIndex) route.line.interfaceIndex = defaultRoute->interfaceIndex;
  }
  // An explicit gateway with "IF default": the kernel picks the interface that reaches it.
  return route;
}

void putRoute(char* at, const KernelRoute& route, unsigned sequence, bool askAck) {
  const auto& line = route.line;
  const bool add = line.action == tunnel::RouteAction::Add;
  nlmsghdr* message = mnl_nlmsg_put_header(at);
  message->nlmsg_type = add ? RTM_NEWROUTE : RTM_DELROUTE;
  message->nlmsg_flags = NLM_F_REQUEST;
  if (add) message->nlmsg_flags |= NLM_F_CREATE | NLM_F_EXCL;
  if (askAck) message->nlmsg_flags |= NLM_F_ACK;
  message->nlmsg_seq = sequence;
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
  rtm->rtm_family = AF_INET;
  rtm->rtm_dst_len = static_cast<unsigned char>(line.prefixLength());
  rtm->rtm_table = RT_TABLE_MAIN;
  if (add) {
    rtm->rtm_protocol = RTPROT_STATIC;
    rtm->rtm_scope = line.gateway ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK;
    rtm->rtm_type = RTN_UNICAST;
  } else {
    rtm->rtm_protocol = RTPROT_STATIC;  // only routes installed like ours, never kernel or DHCP ones
    rtm->rtm_scope = RT_SCOPE_NOWHERE;  // matches a route of any scope
  }
  mnl_attr_put_u32(message, RTA_DST, htonl(line.destination));
  if (line.gateway) mnl_attr_put_u32(message, RTA_GATEWAY, htonl(*line.gateway));
  if (line.interfaceIndex) mnl_attr_put_u32(message, RTA_OIF, *line.interfaceIndex);
  if (line.metric && *line.metric != 0) mnl_attr_put_u32(message, RTA_PRIORITY, *line.metric);
}

constexpr std::size_t kMaxMessageBytes = MNL_ALIGN(sizeof(nlmsghdr)) + MNL_ALIGN(sizeof(rtmsg)) + 4 * MNL_ALIGN(8);

// --- answers ---------------------------------------------------------------------------------

int extAckAttribute(const nlattr* attr, void* data) {
  if (mnl_attr_get_type(attr) == NLMSGERR_ATTR_MSG && mnl_attr_validate(attr, MNL_TYPE_NUL_STRING) >= 0) {
    *static_cast<std::string*>(data) = mnl_attr_get_str(attr);
  }
  return MNL_CB_OK;
}

std::string kernelReason(const nlmsghdr* message, const nlmsgerr* error) {
  std::string reason = std::strerror(-error->error);
  if (!(message->nlmsg_flags & NLM_F_ACK_TLVS)) return reason;
  unsigned offset = sizeof(nlmsgerr);
  if (!(message->nlmsg_flags & NLM_F_CAPPED)) offset += error->msg.nlmsg_len - sizeof(nlmsghdr);
  if (MNL_ALIGN(offset) >= mnl_nlmsg_get_payload_len(message)) return reason;
  std::string text;
  mnl_attr_parse(message, MNL_ALIGN(offset), extAckAttribute, &text);
  if (!text.empty()) reason += " (" + text + ")";
  return reason;
}

// What became of each route of a batch.
constexpr int kTaken = 0;
constexpr int kNoAnswer = 1;  // sent, but the kernel's answer never came: it may have been taken
// Otherwise the kernel's negative errno (or -ENOTCONN when it was never sent).

class BatchApplier {
 public:
  BatchApplier(mnl_socket* socket, std::string_view source, RouteApplyReport& report)
      : m_socket(socket), m_source(source), m_report(report) {}

  // One outcome per route, in order.
  const std::vector<int>& outcomes() const { return m_outcomes; }

  void apply(const std::vector<KernelRoute>& routes, unsigned firstSequence) {
    m_outcomes.assign(routes.size(), kTaken);
    std::vector<char> page(kMessagesPerPage * kMaxMessageBytes);
    for (std::size_t start = 0; start < routes.size(); start += kMessagesPerPage) {
      const std::size_t end = std::min(routes.size(), start + kMessagesPerPage);
      if (m_report.noPermission) {
        m_report.refused += static_cast<int>(end - start);
        std::fill(m_outcomes.begin() + static_cast<std::ptrdiff_t>(start),
                  m_outcomes.begin() + static_cast<std::ptrdiff_t>(end), -EPERM);
        continue;
      }
      std::size_t used = 0;
      for (std::size_t i = start; i < end; ++i) {
        putRoute(page.data() + used, routes[i], firstSequence + static_cast<unsigned>(i), i + 1 == end);
        used += reinterpret_cast<nlmsghdr*>(page.data() + used)->nlmsg_len;
      }
      if (mnl_socket_sendto(m_socket, page.data(), used) < 0) {
        log::error(kLog, std::string(m_source) + ": cannot send routes to the kernel: " + std::strerror(errno));
        m_report.refused += static_cast<int>(end - start);
        std::fill(m_outcomes.begin() + static_cast<std::ptrdiff_t>(start),
                  m_outcomes.begin() + static_cast<std::ptrdiff_t>(end), -ENOTCONN);
        continue;
      }
      const int refusedBefore = m_report.refused;
      const bool complete = readAnswers(routes, firstSequence, start, end);
      if (!complete) {
        log::error(kLog, std::string(m_source) + ": the kernel did not answer; the outcome of " +
                             std::to_string(end - start) + " routes is unknown");
        m_report.refused += static_cast<int>(end - start);
        for (std::size_t i = start; i < end; ++i)
          if (m_outcomes[i] == kTaken) m_outcomes[i] = kNoAnswer;
        continue;
      }
      m_report.applied += static_cast<int>(end - start) - (m_report.refused - refusedBefore);
    }
    if (m_loggedRefusals > kIndividualRefusalsLogged) {
      log::warning(kLog, std::string(m_source) + ": " + std::to_string(m_loggedRefusals - kIndividualRefusalsLogged) +
                             " more routes refused");
    }
  }

 private:
  // Reads the page's answers up to the acknowledgement of its last message; false on a time-out.
  bool readAnswers(const std::vector<KernelRoute>& routes, unsigned firstSequence, std::size_t start, std::size_t end) {
    const unsigned lastSequence = firstSequence + static_cast<unsigned>(end - 1);
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    const unsigned portId = mnl_socket_get_portid(m_socket);
    while (true) {
      const ssize_t received = mnl_socket_recvfrom(m_socket, buffer.data(), buffer.size());
      if (received < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      int length = static_cast<int>(received);
      for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data()); mnl_nlmsg_ok(message, length);
           message = mnl_nlmsg_next(message, &length)) {
        if (message->nlmsg_pid != portId || message->nlmsg_type != NLMSG_ERROR) continue;
        if (mnl_nlmsg_get_payload_len(message) < sizeof(nlmsgerr)) continue;
        const auto* error = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(message));
        const unsigned sequence = message->nlmsg_seq;
        if (sequence < firstSequence + start || sequence > lastSequence) continue;
        if (error->error != 0) {
          m_outcomes[sequence - firstSequence] = error->error;
          refused(routes[sequence - firstSequence], kernelReason(message, error), error->error);
        }
        if (sequence == lastSequence) return true;
      }
    }
  }

  void refused(const KernelRoute& route, const std::string& reason, int error) {
    ++m_report.refused;
    if (error == -EPERM) {
      m_report.noPermission = true;
      noteNoPermission();
      return;
    }
    if (++m_loggedRefusals > kIndividualRefusalsLogged) return;
    log::warning(kLog, std::string(m_source) + " line " + std::to_string(route.lineNumber) + ": the kernel refused " +
                           (route.line.action == tunnel::RouteAction::Add ? "adding " : "deleting ") +
                           tunnel::FormatDottedIpv4(route.line.destination) + "/" +
                           std::to_string(route.line.prefixLength()) + ": " + reason);
  }

  mnl_socket* m_socket;
  std::string_view m_source;
  RouteApplyReport& m_report;
  int m_loggedRefusals = 0;
  std::vector<int> m_outcomes;
};

unsigned nextSequenceBase(std::size_t count) {
  // Distinct numbers per call, so that a late answer of an earlier call cannot be mistaken.
  static std::atomic<unsigned> base{1};
  return base.fetch_add(static_cast<unsigned>(count) + 2);
}

// --- the undo journal -------------------------------------------------------------------------

JournalRoute journalRouteOf(const tunnel::RouteLine& line) {
  JournalRoute route;
  route.destination = line.destination;
  route.prefixLength = line.prefixLength();
  route.gateway = line.gateway;
  if (line.interfaceIndex) route.interfaceName = InterfaceNameOf(*line.interfaceIndex);
  route.metric = line.metric.value_or(0);
  return route;
}

// Writes the undo of every add route before the batch goes to the kernel; the ids, 0 for a delete.
// When the journal cannot be written the add routes are left out: a route that a crash would leave
// behind is worse than one not added.
std::vector<JournalId> journalAdds(Journal& journal, std::vector<KernelRoute>& routes, std::string_view source,
                                   RouteApplyReport& report) {
  std::vector<JournalRecord> records;
  for (const auto& route : routes) {
    if (route.line.action == tunnel::RouteAction::Add) records.emplace_back(journalRouteOf(route.line));
  }
  std::vector<JournalId> ids(routes.size(), 0);
  if (records.empty()) return ids;
  const auto recorded = journal.record(records);
  if (!recorded) {
    log::error(kLog, std::string(source) + ": the undo journal cannot be written (" + recorded.error().detail +
                         "): its " + std::to_string(records.size()) + " add routes are not applied");
    report.refused += static_cast<int>(records.size());
    std::erase_if(routes, [](const KernelRoute& r) { return r.line.action == tunnel::RouteAction::Add; });
    ids.assign(routes.size(), 0);
    return ids;
  }
  for (std::size_t i = 0, k = 0; i < routes.size(); ++i) {
    if (routes[i].line.action == tunnel::RouteAction::Add) ids[i] = recorded.value()[k++];
  }
  return ids;
}

bool deleteRemoves(const tunnel::RouteLine& line, const JournalRoute& route) {
  if (line.destination != route.destination || line.prefixLength() != route.prefixLength) return false;
  if (line.gateway && route.gateway != *line.gateway) return false;
  if (line.metric && *line.metric != 0 && *line.metric != route.metric) return false;
  return !line.interfaceIndex || InterfaceNameOf(*line.interfaceIndex) == route.interfaceName;
}

// After the batch: an add the kernel refused leaves nothing to undo, and a delete that removed a
// route of ours (or found it gone) undoes its record.
void settleJournal(Journal& journal, const std::vector<KernelRoute>& routes, const std::vector<JournalId>& addIds,
                   const std::vector<int>& outcomes) {
  std::vector<JournalId> refusedAdds;
  std::unordered_multimap<std::uint64_t, const tunnel::RouteLine*> removed;
  auto key = [](std::uint32_t destination, int prefix) {
    return (static_cast<std::uint64_t>(destination) << 6) | static_cast<std::uint64_t>(prefix);
  };
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const tunnel::RouteLine& line = routes[i].line;
    if (line.action == tunnel::RouteAction::Add) {
      if (outcomes[i] < 0 && addIds[i] != 0) refusedAdds.push_back(addIds[i]);
    } else if (outcomes[i] == kTaken || outcomes[i] == -ESRCH) {
      removed.emplace(key(line.destination, line.prefixLength()), &line);
    }
  }
  journal.erase(refusedAdds);
  if (removed.empty()) return;
  journal.eraseRoutes([&](const JournalRoute& route) {
    const auto [first, last] = removed.equal_range(key(route.destination, route.prefixLength));
    return std::any_of(first, last, [&](const auto& entry) { return deleteRemoves(*entry.second, route); });
  });
}

}  // namespace

// Thread: the caller's (a session worker, the dial notification thread or the UI thread).
RouteApplyReport ApplyRouteText(std::string_view text, std::string_view source, Journal* journal) {
  RouteApplyReport report;
  const tunnel::ParsedRouteFile parsed = tunnel::ParseRouteFile(text);
  for (const auto& problem : parsed.problems) {
    log::warning(kLog, std::string(source) + " line " + std::to_string(problem.lineNumber) +
                           ": not a valid route, skipped: " + problem.reason);
  }
  report.skipped = static_cast<int>(parsed.problems.size());
  if (parsed.routes.empty()) return report;

  Socket socket = openSocket();
  if (!socket) {
    log::error(kLog, std::string(source) + ": cannot open a netlink socket: " + std::strerror(errno));
    report.refused = static_cast<int>(parsed.routes.size());
    return report;
  }
  const unsigned base = nextSequenceBase(parsed.routes.size());

  std::optional<DefaultRoute> defaultRoute;
  bool defaultRead = false;
  std::vector<KernelRoute> routes;
  int unresolved = 0;
  for (std::size_t i = 0; i < parsed.routes.size(); ++i) {
    const auto& line = parsed.routes[i];
    const bool add = line.action == tunnel::RouteAction::Add;
    if (add && (!line.gateway || !line.metric) && !defaultRead) {
      defaultRoute = mainDefaultRoute(socket.get(), base);
      defaultRead = true;
    }
    if (auto route = resolve(line, parsed.routeLineNumbers[i], defaultRoute)) {
      routes.push_back(*route);
    } else {
      ++unresolved;
    }
  }
  if (unresolved > 0) {
    log::warning(kLog, std::string(source) + ": no default route in the main table; " + std::to_string(unresolved) +
                           " routes that name \"default\" were skipped");
    report.skipped += unresolved;
  }
  std::vector<JournalId> addIds;
  if (journal != nullptr) addIds = journalAdds(*journal, routes, source, report);
  if (routes.empty()) return report;
  BatchApplier applier(socket.get(), source, report);
  applier.apply(routes, base + 1);
  if (journal != nullptr) settleJournal(*journal, routes, addIds, applier.outcomes());
  log::info(kLog, std::string(source) + ": " + std::to_string(report.applied) + " routes applied, " +
                      std::to_string(report.refused) + " refused, " + std::to_string(report.skipped) + " skipped");
  return report;
}

// Thread: the caller's.
RouteApplyReport ApplyRouteFile(const std::string& path, Journal* journal) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    log::info(kLog, path + ": no such route file; nothing applied");
    RouteApplyReport report;
    report.fileMissing = true;
    return report;
  }
  std::string text;
  char chunk[65536];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxRouteFileBytes) {
      log::error(kLog, path + ": larger than any route file; nothing applied");
      RouteApplyReport report;
      report.skipped = 1;
      return report;
    }
  }
  return ApplyRouteText(text, path, journal);
}

}  // namespace lanshu::platform
