/*
 * Creates, addresses, routes and deletes XFRM interfaces with one rtnetlink request per step. Each
 * public call builds its message in a local buffer and passes it to request. request opens a fresh
 * socket, adds the request and acknowledgement flags, and turns the kernel's answer into 0 or an
 * errno, which the caller wraps in a Status. Before deleting, DeleteXfrmInterface asks linkKind,
 * whose callbacks (linkMessage, linkAttribute and nestedAttribute) dig the kind and interface id
 * out of the link's nested attributes. Only an XFRM interface with the expected id is removed.
 */
#include "platform/linux/net/xfrm_link.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace lanshu::platform {
namespace {

// Sends one request and waits for the kernel's acknowledgement: 0 or the errno it answered.
int request(nlmsghdr* message) {
  struct Closer {
    void operator()(mnl_socket* s) const { mnl_socket_close(s); }
  };
  std::unique_ptr<mnl_socket, Closer> socket(mnl_socket_open(NETLINK_ROUTE));
  // When open or bind fails without setting errno, EIO is returned, so a failure never reads as 0.
  if (!socket || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) return errno != 0 ? errno : EIO;
  const timeval timeout{5, 0};  // a kernel answer that never comes must not hang the dial
  setsockopt(mnl_socket_get_fd(socket.get()), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // NLM_F_ACK makes the kernel answer a success too, so the receive below always gets a reply. The
  // caller's create, exclusive or replace flags are kept by or-ing.
  message->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
  message->nlmsg_seq = 1;
  if (mnl_socket_sendto(socket.get(), message, message->nlmsg_len) < 0) return errno;
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  const ssize_t received = mnl_socket_recvfrom(socket.get(), buffer.data(), buffer.size());
  if (received < 0) return errno;
  // With no callbacks, mnl_cb_run only checks the sequence and port id. An error acknowledgement
  // makes it return -1 with errno set to the kernel's error, such as EEXIST for an exclusive
  // create.
  if (mnl_cb_run(buffer.data(), static_cast<size_t>(received), 1, mnl_socket_get_portid(socket.get()), nullptr,
                 nullptr) < 0)
    return errno != 0 ? errno : EIO;
  return 0;
}

// For example, ENODEV with "no interface x" gives "no interface x: No such device".
Status failure(int error, const std::string& what) {
  return Status::failure(error, what + ": " + std::strerror(error));
}

// IFNAMSIZ counts the terminating null, so a name may have at most IFNAMSIZ - 1 characters. Empty
// names are refused as well.
bool usableName(const std::string& name) { return !name.empty() && name.size() < IFNAMSIZ; }

struct XfrmKind {
  std::string kind;
  std::uint32_t interfaceId = 0;
};

int nestedAttribute(const nlattr* attr, void* data) {
  auto** table = static_cast<const nlattr**>(data);
  const int type = mnl_attr_get_type(attr);
  // One nine-entry table serves both nesting levels. Types outside 0..8 are dropped, so the index
  // always fits.
  if (type >= 0 && type <= 8) table[type] = attr;  // IFLA_INFO_* and IFLA_XFRM_* are small
  return MNL_CB_OK;
}

int linkAttribute(const nlattr* attr, void* data) {
  auto** table = static_cast<const nlattr**>(data);
  // Types above IFLA_MAX are skipped, so the index fits the table that linkMessage passes in.
  if (mnl_attr_type_valid(attr, IFLA_MAX) < 0) return MNL_CB_OK;
  table[mnl_attr_get_type(attr)] = attr;
  return MNL_CB_OK;
}

// Reads the first reply message and stops the run. A link without IFLA_LINKINFO or a kind still
// yields an XfrmKind, with an empty kind and id 0.
int linkMessage(const nlmsghdr* message, void* data) {
  auto* out = static_cast<std::optional<XfrmKind>*>(data);
  const nlattr* table[IFLA_MAX + 1] = {};
  mnl_attr_parse(message, sizeof(ifinfomsg), linkAttribute, table);
  XfrmKind kind;
  if (table[IFLA_LINKINFO]) {
    const nlattr* info[9] = {};
    mnl_attr_parse_nested(table[IFLA_LINKINFO], nestedAttribute, info);
    // The kind is read only once it is valid as a null-terminated string. An id that is not a
    // valid 32-bit value leaves interfaceId at 0.
    if (info[IFLA_INFO_KIND] && mnl_attr_validate(info[IFLA_INFO_KIND], MNL_TYPE_STRING) >= 0)
      kind.kind = mnl_attr_get_str(info[IFLA_INFO_KIND]);
    if (info[IFLA_INFO_DATA]) {
      const nlattr* xfrm[9] = {};
      mnl_attr_parse_nested(info[IFLA_INFO_DATA], nestedAttribute, xfrm);
      if (xfrm[IFLA_XFRM_IF_ID] && mnl_attr_validate(xfrm[IFLA_XFRM_IF_ID], MNL_TYPE_U32) >= 0)
        kind.interfaceId = mnl_attr_get_u32(xfrm[IFLA_XFRM_IF_ID]);
    }
  }
  *out = kind;
  return MNL_CB_STOP;
}

// The kind of the interface `name` (and its XFRM interface id); nothing when there is none.
std::optional<XfrmKind> linkKind(const std::string& name) {
  // A name with no index gives nothing. Once the link is known to exist, a failed exchange below
  // gives an empty kind instead.
  const unsigned index = ::if_nametoindex(name.c_str());
  if (index == 0) return std::nullopt;
  struct Closer {
    void operator()(mnl_socket* s) const { mnl_socket_close(s); }
  };
  std::unique_ptr<mnl_socket, Closer> socket(mnl_socket_open(NETLINK_ROUTE));
  if (!socket || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) return XfrmKind{};
  const timeval timeout{5, 0};
  setsockopt(mnl_socket_get_fd(socket.get()), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
  message->nlmsg_type = RTM_GETLINK;
  message->nlmsg_flags = NLM_F_REQUEST;
  message->nlmsg_seq = 1;
  auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
  info->ifi_family = AF_UNSPEC;
  // Asking by index without NLM_F_DUMP returns just that link.
  info->ifi_index = static_cast<int>(index);
  if (mnl_socket_sendto(socket.get(), message, message->nlmsg_len) < 0) return XfrmKind{};
  const ssize_t received = mnl_socket_recvfrom(socket.get(), buffer.data(), buffer.size());
  if (received < 0) return XfrmKind{};
  std::optional<XfrmKind> kind;
  mnl_cb_run(buffer.data(), static_cast<size_t>(received), 1, mnl_socket_get_portid(socket.get()), linkMessage, &kind);
  // A reply that holds no link message, such as an error reply, also gives an empty kind.
  return kind ? kind : XfrmKind{};
}

}  // namespace

Status CreateXfrmInterface(const std::string& name, std::uint32_t interfaceId) {
  if (!usableName(name)) return Status::failure(EINVAL, "unusable interface name");
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
  message->nlmsg_type = RTM_NEWLINK;
  // NLM_F_EXCL makes an existing interface of that name a failure (EEXIST) rather than something
  // reused.
  message->nlmsg_flags = NLM_F_CREATE | NLM_F_EXCL;
  auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
  info->ifi_family = AF_UNSPEC;
  mnl_attr_put_strz(message, IFLA_IFNAME, name.c_str());
  nlattr* linkInfo = mnl_attr_nest_start(message, IFLA_LINKINFO);
  // The layout is IFLA_LINKINFO { IFLA_INFO_KIND "xfrm", IFLA_INFO_DATA { IFLA_XFRM_IF_ID } }.
  // Each nest_end sets the length of its own nest, so the inner one is closed first.
  mnl_attr_put_strz(message, IFLA_INFO_KIND, "xfrm");
  nlattr* data = mnl_attr_nest_start(message, IFLA_INFO_DATA);
  mnl_attr_put_u32(message, IFLA_XFRM_IF_ID, interfaceId);
  mnl_attr_nest_end(message, data);
  mnl_attr_nest_end(message, linkInfo);
  if (const int error = request(message); error != 0) return failure(error, "cannot make the XFRM interface " + name);
  return Status::ok();
}

Status SetInterfaceAddressUp(const std::string& name, std::uint32_t address) {
  const unsigned index = ::if_nametoindex(name.c_str());
  if (index == 0) return failure(ENODEV, "no interface " + name);
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
  message->nlmsg_type = RTM_NEWADDR;
  // NLM_F_REPLACE lets a repeated call with an address already present succeed instead of failing
  // with EEXIST.
  message->nlmsg_flags = NLM_F_CREATE | NLM_F_REPLACE;
  auto* ifa = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifaddrmsg)));
  ifa->ifa_family = AF_INET;
  ifa->ifa_prefixlen = 32;
  ifa->ifa_scope = RT_SCOPE_UNIVERSE;
  ifa->ifa_index = index;
  const std::uint32_t networkOrder = htonl(address);
  mnl_attr_put_u32(message, IFA_LOCAL, networkOrder);
  mnl_attr_put_u32(message, IFA_ADDRESS, networkOrder);
  if (const int error = request(message); error != 0) return failure(error, "cannot give " + name + " its address");
  // The buffer is reused. put_header zeroes a fresh header at its start, so this message has no
  // create or replace flags and request adds only request and acknowledgement.
  message = mnl_nlmsg_put_header(buffer.data());
  message->nlmsg_type = RTM_NEWLINK;
  auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
  info->ifi_family = AF_UNSPEC;
  info->ifi_index = static_cast<int>(index);
  info->ifi_flags = IFF_UP;
  // ifi_change limits the change to IFF_UP and leaves the interface's other flags as they are.
  info->ifi_change = IFF_UP;
  if (const int error = request(message); error != 0) return failure(error, "cannot bring " + name + " up");
  return Status::ok();
}

Status AddInterfaceRoute(const std::string& name, std::uint32_t destination, int prefixLength) {
  const unsigned index = ::if_nametoindex(name.c_str());
  if (index == 0) return failure(ENODEV, "no interface " + name);
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
  message->nlmsg_type = RTM_NEWROUTE;
  // NLM_F_EXCL makes adding the same route twice a failure.
  message->nlmsg_flags = NLM_F_CREATE | NLM_F_EXCL;
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
  rtm->rtm_family = AF_INET;
  rtm->rtm_dst_len = static_cast<unsigned char>(prefixLength);
  rtm->rtm_table = RT_TABLE_MAIN;
  rtm->rtm_protocol = RTPROT_STATIC;
  // With link scope and no RTA_GATEWAY, packets for the destination go straight onto the
  // interface.
  rtm->rtm_scope = RT_SCOPE_LINK;
  rtm->rtm_type = RTN_UNICAST;
  mnl_attr_put_u32(message, RTA_DST, htonl(destination));
  mnl_attr_put_u32(message, RTA_OIF, index);
  if (const int error = request(message); error != 0) return failure(error, "cannot route onto " + name);
  return Status::ok();
}

InterfaceRemoval DeleteXfrmInterface(const std::string& name, std::uint32_t interfaceId) {
  // A name no interface can carry cannot be ours, so it counts as gone.
  if (!usableName(name)) return InterfaceRemoval::Gone;
  const std::optional<XfrmKind> kind = linkKind(name);
  if (!kind) return InterfaceRemoval::Gone;
  // A same-named interface of another kind or id is left in place and reported as gone.
  if (kind->kind != "xfrm" || kind->interfaceId != interfaceId) return InterfaceRemoval::Gone;
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
  message->nlmsg_type = RTM_DELLINK;
  auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
  info->ifi_family = AF_UNSPEC;
  // The delete names the link by IFLA_IFNAME, not by the index that linkKind looked up.
  mnl_attr_put_strz(message, IFLA_IFNAME, name.c_str());
  const int error = request(message);
  if (error == 0) return InterfaceRemoval::Removed;
  // ENODEV means the interface vanished between the check and the delete, which ends in the same
  // state as a removal.
  return error == ENODEV ? InterfaceRemoval::Gone : InterfaceRemoval::Failed;
}

// A usable name that no interface carries gives index 0.
bool InterfaceExists(const std::string& name) { return usableName(name) && ::if_nametoindex(name.c_str()) != 0; }

}  // namespace lanshu::platform
