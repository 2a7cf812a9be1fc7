#pragma once
// ICMP echo probes of nodes (ProbeNode): latency in whole milliseconds from up to three echo
// requests of 300 ms each; 0 means no answer, everywhere.
//
// Linux: an ICMP datagram socket (SOCK_DGRAM, IPPROTO_ICMP) where net.ipv4.ping_group_range
// admits the caller's group, else a raw socket (needs CAP_NET_RAW). Without either, every probe
// fails at once and the log says why, once.

#include <cstdint>
#include <optional>
#include <string>

namespace lanshu::platform {

enum class IcmpSocketKind { Datagram, Raw, None };

// Which socket an echo made now on the calling thread would use (it opens and closes one of each
// as needed). The network namespace of the calling thread counts.
IcmpSocketKind icmpSocketKind();

// A dotted IPv4 address, else a host name looked up for its first IPv4 address. In network byte
// order; nullopt when the name cannot be resolved.
std::optional<std::uint32_t> resolveIpv4(const std::string& address);

// One echo request without payload to `ipv4` (network byte order), waiting up to timeoutMs for its
// echo reply. Returns the round trip in ms (at least 1), or 0 on time-out or failure. Only the
// echo reply to this very request counts: ICMP errors (destination unreachable, ...) and stray
// packets are passed over until the deadline.
int icmpEcho(std::uint32_t ipv4, int timeoutMs);

// The probe: resolves once (an unresolvable name gives 0 without sending anything), then up to
// three echoes of 300 ms; the first answered attempt's round trip, or 0. Blocks up to about
// 0.9 s plus the name lookup. Thread-safe.
int ProbeNode(const std::string& address);

}  // namespace lanshu::platform
