// TUN interfaces and their routes: ioctl for the device and its addresses, rtnetlink for
// routes and link settings. Everything acts on the calling thread's network namespace.

#include "platform/linux/demo/tun_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <linux/ethtool.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <linux/ip.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/linux/net/route_undo.h"

namespace lanshu::platform::tun {
namespace {

// Deleter that lets NetlinkSocket close the libmnl socket when it leaves scope; each netlink
// operation here opens and closes its own socket this way.
struct SocketCloser {
  void operator()(mnl_socket* socket) const { mnl_socket_close(socket); }
};
using NetlinkSocket = std::unique_ptr<mnl_socket, SocketCloser>;

// Returns null when the socket cannot be opened or bound, with errno left for the caller;
// MNL_SOCKET_AUTOPID lets the kernel choose the port id that mnl_cb_run later checks replies
// against.
NetlinkSocket openNetlink() {
  NetlinkSocket socket(mnl_socket_open(NETLINK_ROUTE));
  if (!socket || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) return nullptr;
  // With this 5 s receive timeout, an unanswered request makes recvfrom fail instead of blocking
  // the calling thread forever.
  const timeval timeout{5, 0};
  setsockopt(mnl_socket_get_fd(socket.get()), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return socket;
}

// Sends one request and waits for its acknowledgement: 0, or the kernel's errno.
int request(nlmsghdr* message) {
  NetlinkSocket socket = openNetlink();
  // Falls back to EIO so that a failed open is never reported as 0, which callers take as success.
  if (!socket) return errno != 0 ? errno : EIO;
  // NLM_F_ACK makes the kernel answer even a successful request, so the single recvfrom below
  // always has a reply to wait for; flags set by the caller (CREATE, EXCL, REPLACE) are kept by
  // the OR.
  message->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
  // This sequence number must match the one given to mnl_cb_run below, which rejects replies
  // carrying another.
  message->nlmsg_seq = 1;
  message->nlmsg_pid = 0;
  if (mnl_socket_sendto(socket.get(), message, message->nlmsg_len) < 0) return errno;
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  const ssize_t received = mnl_socket_recvfrom(socket.get(), buffer.data(), buffer.size());
  if (received < 0) return errno;
  // With no data callback, mnl_cb_run only interprets the acknowledgement: a kernel error reply
  // makes it return -1 with errno set to that error, which is what the caller receives.
  const int result = mnl_cb_run(buffer.data(), static_cast<size_t>(received), 1, mnl_socket_get_portid(socket.get()),
                                nullptr, nullptr);
  return result < 0 ? errno : 0;
}

// Owns one descriptor and closes it on destruction; a negative value from a failed socket() is
// kept and skipped. Copying is deleted so the close happens exactly once.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// ifr_name must hold the name and its terminating NUL, so a name of IFNAMSIZ characters or more is
// refused; the copy of size + 1 bytes brings the NUL along.
bool fillName(ifreq& request, const std::string& name) {
  if (name.empty() || name.size() >= IFNAMSIZ) return false;
  std::memcpy(request.ifr_name, name.c_str(), name.size() + 1);
  return true;
}

// Sends `command` (SIOCSIFADDR, SIOCSIFDSTADDR, SIOCSIFNETMASK) with `address` as an AF_INET
// sockaddr; false when the name is unusable, the text is not dotted IPv4, or the ioctl fails.
bool setAddress(int socket, unsigned long command, const std::string& name, const std::string& address) {
  ifreq request{};
  if (!fillName(request, name)) return false;
  sockaddr_in in{};
  in.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address.c_str(), &in.sin_addr) != 1) return false;
  std::memcpy(&request.ifr_addr, &in, sizeof in);
  return ::ioctl(socket, command, &request) == 0;
}

struct Dump {
  unsigned interfaceIndex = 0;
  SavedRoutes* saved = nullptr;
};

// Callback for mnl_attr_parse: files each attribute under its type in a table of RTA_MAX + 1
// entries; types the check rejects are skipped so the index stays inside the table, and a repeated
// type overwrites the earlier one.
int routeAttribute(const nlattr* attr, void* data) {
  auto** table = static_cast<const nlattr**>(data);
  if (mnl_attr_type_valid(attr, RTA_MAX) < 0) return MNL_CB_OK;
  table[mnl_attr_get_type(attr)] = attr;
  return MNL_CB_OK;
}

// Dump callback: keeps the IPv4 unicast routes with prefix length 0, the default routes, that live
// in the main table.
int defaultRoute(const nlmsghdr* message, void* data) {
  auto* saved = static_cast<SavedRoutes*>(data);
  const auto* rtm = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
  if (rtm->rtm_family != AF_INET || rtm->rtm_dst_len != 0 || rtm->rtm_type != RTN_UNICAST) return MNL_CB_OK;
  const nlattr* table[RTA_MAX + 1] = {};
  mnl_attr_parse(message, sizeof(*rtm), routeAttribute, table);
  // rtm_table is eight bits wide, so a route's table id is taken from RTA_TABLE when it carries a
  // 4-byte value and from the header only otherwise.
  const std::uint32_t routeTable = table[RTA_TABLE] && mnl_attr_get_payload_len(table[RTA_TABLE]) == 4
                                       ? mnl_attr_get_u32(table[RTA_TABLE])
                                       : rtm->rtm_table;
  if (routeTable != RT_TABLE_MAIN) return MNL_CB_OK;
  const char* bytes = reinterpret_cast<const char*>(message);
  // The whole message, header included, is copied so that it can be sent back later with only its
  // type and flags changed.
  saved->messages.emplace_back(bytes, bytes + message->nlmsg_len);
  return MNL_CB_OK;
}

// Dumps every IPv4 route and keeps the main table's default routes; a dump can span several reads,
// so the loop keeps reading until the end of the dump.
Result<SavedRoutes> mainTableDefaultRoutes() {
  NetlinkSocket socket = openNetlink();
  if (!socket) return Result<SavedRoutes>::failure(errno, "no netlink socket");
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
  message->nlmsg_type = RTM_GETROUTE;
  message->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message->nlmsg_seq = 2;
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
  rtm->rtm_family = AF_INET;
  if (mnl_socket_sendto(socket.get(), message, message->nlmsg_len) < 0)
    return Result<SavedRoutes>::failure(errno, "cannot ask for the routing table");
  SavedRoutes saved;
  for (;;) {
    const ssize_t received = mnl_socket_recvfrom(socket.get(), buffer.data(), buffer.size());
    if (received < 0) return Result<SavedRoutes>::failure(errno, "cannot read the routing table");
    const int result = mnl_cb_run(buffer.data(), static_cast<size_t>(received), 2, mnl_socket_get_portid(socket.get()),
                                  defaultRoute, &saved);
    // MNL_CB_STOP comes with the dump's closing message; a positive result means more parts are
    // still to be read.
    if (result == MNL_CB_STOP) break;
    if (result < 0) return Result<SavedRoutes>::failure(errno, "cannot read the routing table");
  }
  return saved;
}

std::string why(int error) { return std::strerror(error); }

}  // namespace

Result<int> OpenTun(const std::string& name) {
  ifreq request{};
  if (!fillName(request, name)) return Result<int>::failure(EINVAL, "not an interface name: " + name);
  // O_CLOEXEC keeps child processes from inheriting the descriptor, which would keep the
  // non-persistent interface alive after this process closes it.
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return Result<int>::failure(errno, "cannot open /dev/net/tun: " + why(errno));
  // IFF_NO_PI: packets read and written on the descriptor are bare IP packets without the packet
  // information header.
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  if (::ioctl(fd, TUNSETIFF, &request) < 0) {
    // An interface of that name that is no TUN device: the name is in use.
    const int e = errno == EINVAL && InterfaceIndex(name) != 0 ? EBUSY : errno;
    ::close(fd);
    // `e` was taken before close, so the reported error is the ioctl's even if close changes
    // errno.
    return Result<int>::failure(e, "cannot create the interface " + name + ": " + why(e));
  }
  return fd;
}

// Order: our address, the peer's, a /32 mask, then the flags; the three address calls stop at the
// first failure, whose errno is reported.
Status SetPointToPoint(const std::string& name, const std::string& local, const std::string& peer) {
  Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return Status::failure(errno, "no socket: " + why(errno));
  if (!setAddress(socket.get(), SIOCSIFADDR, name, local) || !setAddress(socket.get(), SIOCSIFDSTADDR, name, peer) ||
      !setAddress(socket.get(), SIOCSIFNETMASK, name, "255.255.255.255"))
    return Status::failure(errno, "cannot give " + name + " its addresses: " + why(errno));
  ifreq request{};
  // Its result can be ignored: the name already passed the same check in setAddress.
  fillName(request, name);
  if (::ioctl(socket.get(), SIOCGIFFLAGS, &request) < 0)
    return Status::failure(errno, "cannot read the flags of " + name);
  // The flags are read and written back with UP and RUNNING added, so the interface's other flags
  // stay as they were.
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  if (::ioctl(socket.get(), SIOCSIFFLAGS, &request) < 0)
    return Status::failure(errno, "cannot bring " + name + " up: " + why(errno));
  return Status::ok();
}

// Gives 0 for every failure, a name that is too long included; kernel interface indexes start at
// 1, so 0 never names a real interface.
unsigned InterfaceIndex(const std::string& name) {
  Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request{};
  if (socket.get() < 0 || !fillName(request, name) || ::ioctl(socket.get(), SIOCGIFINDEX, &request) < 0) return 0;
  return static_cast<unsigned>(request.ifr_ifindex);
}

// Sets the interface's IPv4 devconf through nested attributes IFLA_AF_SPEC, then AF_INET, then
// IFLA_INET_CONF, where the attribute type is the devconf index; the nests are closed innermost
// first so each length covers what it contains.
Status AllowLoopbackAddresses(unsigned interfaceIndex) {
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
  message->nlmsg_type = RTM_SETLINK;
  auto* ifi = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
  ifi->ifi_family = AF_UNSPEC;
  ifi->ifi_index = static_cast<int>(interfaceIndex);
  nlattr* perFamily = mnl_attr_nest_start(message, IFLA_AF_SPEC);
  nlattr* inet = mnl_attr_nest_start(message, AF_INET);
  nlattr* conf = mnl_attr_nest_start(message, IFLA_INET_CONF);
  mnl_attr_put_u32(message, IPV4_DEVCONF_ROUTE_LOCALNET, 1);
  mnl_attr_nest_end(message, conf);
  mnl_attr_nest_end(message, inet);
  mnl_attr_nest_end(message, perFamily);
  if (const int e = request(message); e != 0) return Status::failure(e, "cannot allow loopback addresses: " + why(e));
  return Status::ok();
}

// A /32 route in the local table through the interface, with link scope; `destination` goes into
// RTA_DST unchanged, so it must already be in network order.
Status AddLocalTableHostRoute(std::uint32_t destination, unsigned interfaceIndex) {
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
  message->nlmsg_type = RTM_NEWROUTE;
  message->nlmsg_flags = NLM_F_CREATE | NLM_F_EXCL;  // never over an address of our own (127.0.0.1)
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
  rtm->rtm_family = AF_INET;
  rtm->rtm_dst_len = 32;
  rtm->rtm_table = RT_TABLE_LOCAL;
  rtm->rtm_protocol = RTPROT_STATIC;
  rtm->rtm_scope = RT_SCOPE_LINK;
  rtm->rtm_type = RTN_UNICAST;
  mnl_attr_put_u32(message, RTA_DST, destination);
  mnl_attr_put_u32(message, RTA_OIF, interfaceIndex);
  if (const int e = request(message); e != 0) return Status::failure(e, "cannot add the host route: " + why(e));
  return Status::ok();
}

// A saved default route as the journal records it, for putting it back.
JournalRoute journalRoute(const std::vector<char>& bytes) {
  const auto* message = reinterpret_cast<const nlmsghdr*>(bytes.data());
  const auto* rtm = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
  const nlattr* table[RTA_MAX + 1] = {};
  mnl_attr_parse(message, sizeof(*rtm), routeAttribute, table);
  JournalRoute route;
  route.destination = 0;
  route.prefixLength = 0;
  route.putBack = true;
  if (table[RTA_GATEWAY]) route.gateway = ntohl(mnl_attr_get_u32(table[RTA_GATEWAY]));
  if (table[RTA_OIF]) route.interfaceName = InterfaceNameOf(mnl_attr_get_u32(table[RTA_OIF]));
  if (table[RTA_PRIORITY]) route.metric = mnl_attr_get_u32(table[RTA_PRIORITY]);
  return route;
}

// Order: read the default routes, record them in the journal, delete them, add ours; recording
// comes before deleting so that a process that dies in between still leaves a record of what to
// put back.
Result<SavedRoutes> ReplaceDefaultRoute(unsigned interfaceIndex, Journal* journal) {
  auto saved = mainTableDefaultRoutes();
  if (!saved) return saved;
  if (journal != nullptr && !saved.value().messages.empty()) {
    std::vector<JournalRecord> records;
    for (const auto& bytes : saved.value().messages) records.emplace_back(journalRoute(bytes));
    auto ids = journal->record(records);
    if (!ids) return Result<SavedRoutes>::failure(ids.error().code, "cannot record the default route: " + ids.error().detail);
    saved.value().journalIds = std::move(ids).value();
  }
  for (const auto& bytes : saved.value().messages) {
    std::vector<char> copy = bytes;
    auto* message = reinterpret_cast<nlmsghdr*>(copy.data());
    message->nlmsg_type = RTM_DELROUTE;
    message->nlmsg_flags = 0;
    // ESRCH means the route is already gone, which is the goal here.
    if (const int e = request(message); e != 0 && e != ESRCH)
      return Result<SavedRoutes>::failure(e, "cannot remove the default route: " + why(e));
  }
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
  message->nlmsg_type = RTM_NEWROUTE;
  message->nlmsg_flags = NLM_F_CREATE | NLM_F_REPLACE;
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
  rtm->rtm_family = AF_INET;
  rtm->rtm_table = RT_TABLE_MAIN;
  rtm->rtm_protocol = RTPROT_STATIC;
  rtm->rtm_scope = RT_SCOPE_LINK;
  rtm->rtm_type = RTN_UNICAST;
  mnl_attr_put_u32(message, RTA_OIF, interfaceIndex);
  if (const int e = request(message); e != 0) {
    // The deleted routes are put back and their journal records erased, so a failed replacement
    // leaves the main table's default routes as they were.
    RestoreRoutes(saved.value(), journal);
    return Result<SavedRoutes>::failure(e, "cannot add the default route: " + why(e));
  }
  return saved;
}

// Each saved message is sent again as a new route; the result of each request is ignored, and the
// journal records are erased after all of them have been sent.
void RestoreRoutes(const SavedRoutes& saved, Journal* journal) {
  for (const auto& bytes : saved.messages) {
    std::vector<char> copy = bytes;
    auto* message = reinterpret_cast<nlmsghdr*>(copy.data());
    message->nlmsg_type = RTM_NEWROUTE;
    message->nlmsg_flags = NLM_F_CREATE | NLM_F_EXCL;
    request(message);  // EEXIST: someone put it back already
  }
  if (journal != nullptr && !saved.journalIds.empty()) journal->erase(saved.journalIds);
}

// Asks the interface's driver name through the ethtool driver-info ioctl; false when there is no
// such interface or the ioctl fails.
bool IsTunInterface(const std::string& name) {
  Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request{};
  if (socket.get() < 0 || !fillName(request, name)) return false;
  ethtool_drvinfo info{};
  info.cmd = ETHTOOL_GDRVINFO;
  request.ifr_data = reinterpret_cast<char*>(&info);
  if (::ioctl(socket.get(), SIOCETHTOOL, &request) < 0) return false;
  return std::strcmp(info.driver, "tun") == 0;
}

// Looks the name up first so an unknown name fails with ENODEV before any netlink request; the
// link is then deleted by its index.
Status DeleteInterface(const std::string& name) {
  const unsigned index = InterfaceIndex(name);
  if (index == 0) return Status::failure(ENODEV, "no interface " + name);
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
  message->nlmsg_type = RTM_DELLINK;
  auto* ifi = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
  ifi->ifi_family = AF_UNSPEC;
  ifi->ifi_index = static_cast<int>(index);
  if (const int e = request(message); e != 0) return Status::failure(e, "cannot delete " + name + ": " + why(e));
  return Status::ok();
}

}  // namespace lanshu::platform::tun
