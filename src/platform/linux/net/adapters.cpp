/*
 * Reads the kernel's IPv4 address table over a netlink route socket through libmnl and answers
 * address questions from it. dumpAddresses sends one RTM_GETADDR dump request and runs each
 * received batch through addressMessage, which uses addressAttribute to pick each message's own
 * address, until the callback loop reports the end of the dump. KernelAddressTable turns the rows
 * into tunnel::AddressRow values sorted by address, while FirstIpv4OfInterface keeps the kernel's
 * order and takes the first row of one interface. Every query opens its own socket and dumps
 * afresh, so calls share no state.
 */
#include "platform/adapters.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/log.h"
#include "tunnel/route_file.h"

namespace lanshu::platform {
namespace {

// One IPv4 address of an interface, already converted to host order by addressMessage.
struct KernelAddress {
  std::uint32_t address = 0;  // host order
  std::uint32_t interfaceIndex = 0;
};

struct SocketCloser {
  void operator()(mnl_socket* socket) const { mnl_socket_close(socket); }
};

// Fills the table indexed by attribute type. Unknown types are skipped, and IFA_LOCAL or
// IFA_ADDRESS values that are not 32 bits are left out, so a later mnl_attr_get_u32 reads exactly
// four bytes. Returning MNL_CB_OK every time lets parsing go on past a bad attribute.
int addressAttribute(const nlattr* attr, void* data) {
  auto** table = static_cast<const nlattr**>(data);
  if (mnl_attr_type_valid(attr, IFA_MAX) < 0) return MNL_CB_OK;
  const int type = mnl_attr_get_type(attr);
  if ((type == IFA_LOCAL || type == IFA_ADDRESS) && mnl_attr_validate(attr, MNL_TYPE_U32) < 0) return MNL_CB_OK;
  table[type] = attr;
  return MNL_CB_OK;
}

int addressMessage(const nlmsghdr* message, void* data) {
  auto* rows = static_cast<std::vector<KernelAddress>*>(data);
  const auto* ifa = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(message));
  // Messages of any family other than IPv4 add no row.
  if (ifa->ifa_family != AF_INET) return MNL_CB_OK;
  const nlattr* table[IFA_MAX + 1] = {};
  mnl_attr_parse(message, sizeof(*ifa), addressAttribute, table);
  // On a point-to-point link IFA_ADDRESS is the peer and IFA_LOCAL our own end.
  const nlattr* own = table[IFA_LOCAL] ? table[IFA_LOCAL] : table[IFA_ADDRESS];
  if (!own) return MNL_CB_OK;
  // The attribute holds the address in network order; ntohl stores it in host order.
  rows->push_back({ntohl(mnl_attr_get_u32(own)), ifa->ifa_index});
  return MNL_CB_OK;
}

// The kernel's IPv4 addresses in its own order (per interface, primary address first).
Result<std::vector<KernelAddress>> dumpAddresses() {
  using Rows = Result<std::vector<KernelAddress>>;
  // The deleter closes the socket on every return path, including each failure below.
  std::unique_ptr<mnl_socket, SocketCloser> socket(mnl_socket_open(NETLINK_ROUTE));
  if (!socket || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) {
    return Rows::failure(errno, "cannot open a netlink socket");
  }
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* request = mnl_nlmsg_put_header(buffer.data());
  request->nlmsg_type = RTM_GETADDR;
  request->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  // mnl_cb_run fails on replies whose sequence or port id differ from this request's.
  const unsigned sequence = 1;
  request->nlmsg_seq = sequence;
  auto* ifa = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(ifaddrmsg)));
  ifa->ifa_family = AF_INET;
  if (mnl_socket_sendto(socket.get(), request, request->nlmsg_len) < 0) {
    return Rows::failure(errno, "cannot ask the kernel for its addresses");
  }
  const unsigned portId = mnl_socket_get_portid(socket.get());
  std::vector<KernelAddress> rows;
  // A dump can span several reads. mnl_cb_run returns MNL_CB_STOP at the final done message, a
  // positive value when more data must be read, and a negative value on an error message.
  while (true) {
    const ssize_t received = mnl_socket_recvfrom(socket.get(), buffer.data(), buffer.size());
    if (received < 0) return Rows::failure(errno, "cannot read the address table");
    const int result =
        mnl_cb_run(buffer.data(), static_cast<size_t>(received), sequence, portId, addressMessage, &rows);
    if (result == MNL_CB_STOP) break;
    if (result < 0) return Rows::failure(errno, "the kernel refused the address dump");
  }
  return rows;
}

}  // namespace

Result<std::vector<tunnel::AddressRow>> KernelAddressTable() {
  auto addresses = dumpAddresses();
  if (!addresses) return addresses.error();
  std::vector<tunnel::AddressRow> rows;
  for (const auto& a : addresses.value()) rows.push_back({a.address, a.interfaceIndex});
  // stable_sort keeps the kernel's order among equal addresses. If one address sits on interfaces
  // 5 and 3, listed in that order, the rows stay 5 then 3.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const tunnel::AddressRow& x, const tunnel::AddressRow& y) { return x.address < y.address; });
  return rows;
}

std::string FirstIpv4OfInterface(const std::string& interfaceName) {
  // IF_NAMESIZE counts the terminating zero, so names of that length or longer are rejected. Every
  // failure yields an empty string.
  if (interfaceName.empty() || interfaceName.size() >= IF_NAMESIZE) return {};
  // A name that matches no interface gives index 0.
  const unsigned index = if_nametoindex(interfaceName.c_str());
  if (index == 0) return {};
  auto addresses = dumpAddresses();
  if (!addresses) {
    log::warning("adapters", "address table: " + addresses.error().detail);
    return {};
  }
  // The first match in the kernel's order is the interface's primary address.
  for (const auto& a : addresses.value()) {
    if (a.interfaceIndex == index) return tunnel::FormatDottedIpv4(a.address);
  }
  return {};
}

std::string TunnelAddress(const std::string& entryName) { return FirstIpv4OfInterface(entryName); }


// Returns 0 when the table cannot be read. Otherwise it matches the address against the sorted
// table.
std::uint32_t InterfaceIndexFor(const std::string& address) {
  auto table = KernelAddressTable();
  if (!table) {
    log::warning("adapters", "address table: " + table.error().detail);
    return 0;
  }
  return tunnel::InterfaceIndexFor(address, table.value());
}

// entryName is captured by value, so the lambdas outlive the argument. Each call through them
// dumps the table again.
tunnel::TunnelLookups KernelTunnelLookups(std::string entryName) {
  return {[entryName] { return TunnelAddress(entryName); },
          [](const std::string& address) { return InterfaceIndexFor(address); }};
}


}  // namespace lanshu::platform
