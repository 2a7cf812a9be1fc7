/*
 * Pins a host route to the VPN server. wayTo asks the kernel over rtnetlink which way an IPv4
 * address goes now, and wayMessage reads the reply with the help of wayAttribute. When that way
 * runs through a gateway, the constructor writes a route line for the server into m_routeText and
 * adds it through the route-text applier. release deletes that same line once, guarded by
 * m_pinned, and the destructor calls it.
 */
#include "platform/linux/net/server_route.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/log.h"
#include "platform/routes.h"

namespace lanshu::platform {
namespace {

constexpr const char* kLog = "routes";

struct Way {
  std::optional<std::uint32_t> gateway;  // network order; none when the address is on a link
  std::uint32_t interfaceIndex = 0;
};

// Attribute types above RTA_MAX are skipped. An output interface or gateway that is not a valid
// 32-bit value stays out of the table, so wayMessage never reads a short payload.
int wayAttribute(const nlattr* attr, void* data) {
  auto** table = static_cast<const nlattr**>(data);
  if (mnl_attr_type_valid(attr, RTA_MAX) < 0) return MNL_CB_OK;
  const int type = mnl_attr_get_type(attr);
  if ((type == RTA_OIF || type == RTA_GATEWAY) && mnl_attr_validate(attr, MNL_TYPE_U32) < 0) return MNL_CB_OK;
  table[type] = attr;
  return MNL_CB_OK;
}

// Takes the first IPv4 route message that names an output interface and stops the run. A reply
// without one leaves the result empty.
int wayMessage(const nlmsghdr* message, void* data) {
  auto* way = static_cast<std::optional<Way>*>(data);
  const auto* rtm = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
  if (rtm->rtm_family != AF_INET) return MNL_CB_OK;
  const nlattr* table[RTA_MAX + 1] = {};
  mnl_attr_parse(message, sizeof(*rtm), wayAttribute, table);
  if (!table[RTA_OIF]) return MNL_CB_OK;
  Way w;
  w.interfaceIndex = mnl_attr_get_u32(table[RTA_OIF]);
  if (table[RTA_GATEWAY]) w.gateway = mnl_attr_get_u32(table[RTA_GATEWAY]);
  *way = w;
  return MNL_CB_STOP;
}

// What "ip route get" answers for `address` (network order), or nothing.
std::optional<Way> wayTo(std::uint32_t address) {
  struct Closer {
    void operator()(mnl_socket* s) const { mnl_socket_close(s); }
  };
  std::unique_ptr<mnl_socket, Closer> socket(mnl_socket_open(NETLINK_ROUTE));
  if (!socket || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) return std::nullopt;
  const timeval timeout{5, 0};  // a kernel answer that never comes must not hang the dial
  setsockopt(mnl_socket_get_fd(socket.get()), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* request = mnl_nlmsg_put_header(buffer.data());
  request->nlmsg_type = RTM_GETROUTE;
  // Without NLM_F_DUMP the kernel looks up the one destination instead of listing the table.
  request->nlmsg_flags = NLM_F_REQUEST;
  request->nlmsg_seq = 1;
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(rtmsg)));
  rtm->rtm_family = AF_INET;
  rtm->rtm_dst_len = 32;
  mnl_attr_put_u32(request, RTA_DST, address);
  if (mnl_socket_sendto(socket.get(), request, request->nlmsg_len) < 0) return std::nullopt;
  const ssize_t received = mnl_socket_recvfrom(socket.get(), buffer.data(), buffer.size());
  if (received < 0) return std::nullopt;
  std::optional<Way> way;
  // The reply must carry sequence 1 and this socket's port id. An error reply makes mnl_cb_run
  // fail and leaves `way` empty.
  mnl_cb_run(buffer.data(), static_cast<size_t>(received), 1, mnl_socket_get_portid(socket.get()), wayMessage, &way);
  return way;
}

std::string dotted(std::uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &networkOrder, text, sizeof text);
  return text;
}

}  // namespace

ServerRoutePin::ServerRoutePin(const std::string& server, Journal* journal) : m_journal(journal) {
  in_addr address{};
  if (::inet_pton(AF_INET, server.c_str(), &address) != 1) {
    log::info(kLog, "the VPN server \"" + server + "\" is no IPv4 address: no host route is pinned for it");
    return;
  }
  const std::optional<Way> way = wayTo(address.s_addr);
  if (!way) {
    log::warning(kLog, "no route to the VPN server " + server + " now: no host route is pinned for it");
    return;
  }
  if (!way->gateway) return;  // on a link of ours: the tunnel's default route never hides it
  m_routeText = server + " mask 255.255.255.255 " + dotted(*way->gateway) + " METRIC default IF " +
                std::to_string(way->interfaceIndex);
  const RouteApplyReport report = ApplyRouteText("add " + m_routeText, "host route to the VPN server", m_journal);
  // The pin is marked only when the applier reports exactly one route applied. A refused add
  // leaves it unmarked, and release then deletes nothing.
  m_pinned.store(report.applied == 1);
}

ServerRoutePin::~ServerRoutePin() { release(); }

void ServerRoutePin::release() {
  // exchange lets only the first caller, on any thread, see true and delete the route; later calls
  // and the destructor return at once.
  if (!m_pinned.exchange(false)) return;
  ApplyRouteText("delete " + m_routeText, "host route to the VPN server", m_journal);
}

}  // namespace lanshu::platform
