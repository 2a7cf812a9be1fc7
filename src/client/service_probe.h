#pragma once
// Latency probes for a user whose ICMP datagram sockets the system does not allow
// (net.ipv4.ping_group_range): the service probes, through its `probe` request.

#include "client/service_connection.h"
#include "nodes/latency.h"

namespace lanshu::client {

// How long a probe through the service waits for its answer: the service's own probe takes up to
// about a second.
inline constexpr int kServiceProbeTimeoutMs = 3000;

// A prober that asks the service and waits for its answer (0: no answer, a lost service, no answer
// in time). Blocks its caller, a worker's thread: never call it on the strand, which delivers the
// answer. The connection must outlive the prober's calls.
nodes::Prober ServiceProber(ServiceConnection& connection, int timeoutMs = kServiceProbeTimeoutMs);

// The prober of a front end: `own` (the ICMP probe of this process) where the user may send echoes,
// else the service's.
nodes::Prober FrontEndProber(bool ownEchoesAllowed, nodes::Prober own, ServiceConnection& connection);

}  // namespace lanshu::client
