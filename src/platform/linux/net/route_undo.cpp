/*
 * Undoes journal route records, one rtnetlink request per route: a delete for a route that was
 * added, an add for one that was removed. changeRoute turns the record's interface name back into
 * an index, opens its own socket with a five-second receive time-out, builds the request from the
 * record and reads a single answer, which it maps onto Removed, Gone or Failed. InterfaceNameOf
 * gives the names that records hold, and describe formats a record for log lines.
 */
#include "platform/linux/net/route_undo.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/log.h"
#include "tunnel/route_file.h"

namespace lanshu::platform {
namespace {

constexpr std::string_view kLog = "routes";

std::string describe(const JournalRoute& route) {
  std::string text = tunnel::FormatDottedIpv4(route.destination) + "/" + std::to_string(route.prefixLength);
  text += route.gateway ? " via " + tunnel::FormatDottedIpv4(*route.gateway) : std::string(" on link");
  if (!route.interfaceName.empty()) text += " dev " + route.interfaceName;
  return text + " metric " + std::to_string(route.metric) + " table " + std::to_string(route.table);
}

}  // namespace

std::string InterfaceNameOf(std::uint32_t interfaceIndex) {
  char name[IF_NAMESIZE] = {};
  // Index 0 is never an interface, so the lookup is skipped; a failed lookup also yields an empty
  // name.
  if (interfaceIndex == 0 || ::if_indextoname(interfaceIndex, name) == nullptr) return {};
  return name;
}

namespace {

RouteUndoOutcome changeRoute(const JournalRoute& route, bool add) {
  std::uint32_t interfaceIndex = 0;
  // A record without an interface name sends no RTA_OIF, so the kernel matches or picks any
  // interface.
  if (!route.interfaceName.empty()) {
    interfaceIndex = ::if_nametoindex(route.interfaceName.c_str());
    // The kernel removed the interface's routes with it.
    if (interfaceIndex == 0) return RouteUndoOutcome::Gone;
  }
  struct Closer {
    void operator()(mnl_socket* s) const { mnl_socket_close(s); }
  };
  std::unique_ptr<mnl_socket, Closer> socket(mnl_socket_open(NETLINK_ROUTE));
  if (!socket || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) {
    log::error(kLog, "cannot open a netlink socket to remove " + describe(route) + ": " + std::strerror(errno));
    return RouteUndoOutcome::Failed;
  }
  const timeval timeout{5, 0};
  setsockopt(mnl_socket_get_fd(socket.get()), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* request = mnl_nlmsg_put_header(buffer.data());
  request->nlmsg_type = add ? RTM_NEWROUTE : RTM_DELROUTE;
  request->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0);
  // A fixed sequence of 1 suffices because every call uses a fresh socket, and mnl_cb_run below
  // checks the answer against it.
  request->nlmsg_seq = 1;
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(rtmsg)));
  rtm->rtm_family = AF_INET;
  rtm->rtm_dst_len = static_cast<unsigned char>(route.prefixLength);
  // rtm_table holds only one byte; a table of 256 or more goes as RT_TABLE_UNSPEC here and in full
  // in RTA_TABLE below.
  rtm->rtm_table =
      static_cast<unsigned char>(route.table < 256 ? route.table : static_cast<std::uint32_t>(RT_TABLE_UNSPEC));
  rtm->rtm_protocol = add ? RTPROT_BOOT : RTPROT_STATIC;  // a removal: never a kernel or DHCP route
  // On a delete, RT_SCOPE_NOWHERE matches a route of any scope.
  rtm->rtm_scope = add ? (route.gateway ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK) : RT_SCOPE_NOWHERE;
  if (add) rtm->rtm_type = RTN_UNICAST;
  mnl_attr_put_u32(request, RTA_DST, htonl(route.destination));
  mnl_attr_put_u32(request, RTA_TABLE, route.table);
  if (route.gateway) mnl_attr_put_u32(request, RTA_GATEWAY, htonl(*route.gateway));
  if (interfaceIndex != 0) mnl_attr_put_u32(request, RTA_OIF, interfaceIndex);
  // A metric of 0 is left out, so the kernel applies its own default.
  if (route.metric != 0) mnl_attr_put_u32(request, RTA_PRIORITY, route.metric);
  const std::string what = add ? "put back " : "remove ";
  if (mnl_socket_sendto(socket.get(), request, request->nlmsg_len) < 0) {
    log::error(kLog, "cannot ask the kernel to " + what + describe(route) + ": " + std::strerror(errno));
    return RouteUndoOutcome::Failed;
  }
  ssize_t received;
  // Retries only on EINTR; the time-out set above ends the wait as a failure.
  do {
    received = mnl_socket_recvfrom(socket.get(), buffer.data(), buffer.size());
  } while (received < 0 && errno == EINTR);
  if (received < 0) {
    log::error(kLog, "the kernel did not answer: " + what + describe(route));
    return RouteUndoOutcome::Failed;
  }
  // With no callback, mnl_cb_run only checks the answer: an acknowledgement gives a non-negative
  // result, while a kernel error returns -1 with errno set to that error.
  if (mnl_cb_run(buffer.data(), static_cast<size_t>(received), 1, mnl_socket_get_portid(socket.get()), nullptr,
                 nullptr) >= 0)
    return RouteUndoOutcome::Removed;
  // EEXIST on a put-back and ESRCH on a removal both mean the table is already as the undo wants
  // it.
  if (errno == (add ? EEXIST : ESRCH)) return RouteUndoOutcome::Gone;
  log::error(kLog, "the kernel refused to " + what + describe(route) + ": " + std::strerror(errno));
  return RouteUndoOutcome::Failed;
}

}  // namespace

// Thread: the caller's.
RouteUndoOutcome DeleteJournalRoute(const JournalRoute& route) { return changeRoute(route, false); }
RouteUndoOutcome AddJournalRoute(const JournalRoute& route) { return changeRoute(route, true); }

}  // namespace lanshu::platform
