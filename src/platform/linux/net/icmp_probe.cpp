#include "platform/icmp_probe.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "base/log.h"
#include "nodes/latency.h"

namespace lanshu::platform {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

struct IcmpSocket {
  int fd = -1;
  IcmpSocketKind kind = IcmpSocketKind::None;
};

// Prefers the datagram socket: it needs no privilege where ping_group_range allows it, and the
// kernel hands it only the replies to its own requests.
IcmpSocket openIcmpSocket() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) return {fd, IcmpSocketKind::Datagram};
  const int datagramErrno = errno;
  fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) return {fd, IcmpSocketKind::Raw};
  const int rawErrno = errno;
  log::once(log::Level::Warning, "icmp", "no-icmp-socket",
            std::string("latency probes cannot work: no ICMP datagram socket (") + std::strerror(datagramErrno) +
                "; the group is outside net.ipv4.ping_group_range) and no raw ICMP socket (" + std::strerror(rawErrno) +
                "; CAP_NET_RAW is missing); every node will show 0 ms");
  return {};
}

std::uint16_t checksum(const unsigned char* data, size_t size) {
  std::uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::uint16_t nextSequence() {
  static std::atomic<std::uint32_t> counter{0};
  return static_cast<std::uint16_t>(counter.fetch_add(1) + 1);
}

// The identifier of raw-socket requests; datagram sockets get theirs from the kernel.
std::uint16_t rawIdentifier() { return static_cast<std::uint16_t>(::getpid() & 0xffff); }

// True when the ICMP message is the echo reply to our request. The identifier is checked for raw
// sockets only: a datagram socket's requests carry the identifier the kernel gave the socket, and
// the kernel hands it only the replies that carry it back.
bool isOurReply(const unsigned char* icmp, size_t size, std::uint16_t identifier, std::uint16_t sequence,
                bool checkIdentifier) {
  if (size < 8 || icmp[0] != ICMP_ECHOREPLY || icmp[1] != 0) return false;
  const std::uint16_t id = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
  const std::uint16_t seq = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
  return seq == sequence && (!checkIdentifier || id == identifier);
}

int waitForReply(const IcmpSocket& s, std::uint32_t ipv4, std::uint16_t identifier, std::uint16_t sequence,
                 SteadyTime sent, SteadyTime deadline) {
  unsigned char buffer[1500];
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{s.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return 0;
    if (ready <= 0) continue;
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t n =
        ::recvfrom(s.fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromSize);
    const auto received = std::chrono::steady_clock::now();
    if (n <= 0) continue;  // an error queued on the socket, or nothing after all: wait on
    if (from.sin_addr.s_addr != ipv4) continue;
    const unsigned char* icmp = buffer;
    size_t size = static_cast<size_t>(n);
    if (s.kind == IcmpSocketKind::Raw) {  // raw sockets see the IP header too
      if (size < 20) continue;
      const size_t headerSize = static_cast<size_t>(buffer[0] & 0x0f) * 4;
      if (headerSize < 20 || headerSize > size) continue;
      icmp += headerSize;
      size -= headerSize;
    }
    if (!isOurReply(icmp, size, identifier, sequence, s.kind == IcmpSocketKind::Raw)) continue;
    return nodes::roundTripMs(received - sent);
  }
}

}  // namespace

IcmpSocketKind icmpSocketKind() {
  IcmpSocket s = openIcmpSocket();
  Fd owner(s.fd);
  return s.kind;
}

std::optional<std::uint32_t> resolveIpv4(const std::string& address) {
  if (address.empty()) return std::nullopt;
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.c_str(), &parsed) == 1) return parsed.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  const std::uint32_t first = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return first;
}

int icmpEcho(std::uint32_t ipv4, int timeoutMs) {
  const IcmpSocket s = openIcmpSocket();
  Fd owner(s.fd);
  if (s.kind == IcmpSocketKind::None) return 0;

  const std::uint16_t sequence = nextSequence();
  std::uint16_t identifier = rawIdentifier();
  unsigned char request[8] = {
      ICMP_ECHO, 0, 0, 0, 0, 0, static_cast<unsigned char>(sequence >> 8), static_cast<unsigned char>(sequence & 0xff)};
  if (s.kind == IcmpSocketKind::Raw) {
    request[4] = static_cast<unsigned char>(identifier >> 8);
    request[5] = static_cast<unsigned char>(identifier & 0xff);
    const std::uint16_t sum = checksum(request, sizeof request);
    request[2] = static_cast<unsigned char>(sum >> 8);
    request[3] = static_cast<unsigned char>(sum & 0xff);
  }  // the kernel fills identifier and checksum of datagram requests

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ipv4;
  const auto sent = std::chrono::steady_clock::now();
  const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
  if (::sendto(s.fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
    // No route, or the like: the attempt fails at once, as an echo that cannot be sent does.
    log::debug("icmp", std::string("echo request not sent: ") + std::strerror(errno));
    return 0;
  }
  return waitForReply(s, ipv4, identifier, sequence, sent, deadline);
}

int ProbeNode(const std::string& address) {
  const auto ipv4 = resolveIpv4(address);
  if (!ipv4) return 0;
  return nodes::firstAnsweredAttempt([&] { return icmpEcho(*ipv4, nodes::kProbeAttemptTimeoutMs); });
}

}  // namespace lanshu::platform
