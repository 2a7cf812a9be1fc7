#pragma once
// The demo tunnel facility: the same interface and notifications as the real one, without a VPN
// server. A dial walks through the states that a pppd dial reports, with short pauses, then holds
// a real TUN interface named after the entry (our address 10.8.0.7, the peer 10.8.0.1), routes the
// dialled node's address through it and answers ICMP echo there with a delay per node, so that
// latency probes through the "tunnel" see a live, varying figure. Selected by service.ini
// (`facility=demo`); it dials only inside a network namespace of its own (scripts/demo makes one),
// never in the machine's own, whose routes it would change.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/journal.h"
#include "platform/paths.h"
#include "tunnel/tunnel_facility.h"

namespace lanshu::platform {

struct DemoTunnelConfig {
  // Between the steps of a dial (six pauses: about 150 ms from the dial to Connected).
  std::chrono::milliseconds stepPause{25};
  std::string localAddress = "10.8.0.7";
  std::string peerAddress = "10.8.0.1";
  // Echo delay per destination address (dotted); other addresses get a base of 15-64 ms worked
  // out from the address, the same every time.
  std::map<std::string, double> echoDelayMs;
  double jitterMs = 3.0;  // each answer varies by up to this much either way
  // Dials of these server addresses fail with the code (where the real dial would report it).
  std::map<std::string, std::uint32_t> failures;
  // Where the default route a dial replaces is recorded until it is back (the service's); not owned.
  Journal* journal = nullptr;
};

std::unique_ptr<tunnel::TunnelFacility> MakeDemoTunnelFacility(DemoTunnelConfig config = {});

// The echo delay before jitter that the demo gives `address` (dotted IPv4).
double DemoEchoBaseMs(const DemoTunnelConfig& config, const std::string& address);

// The facility named by the service configuration's `facility` key: "demo" gives the demo
// facility, anything else (normally empty) this machine's. The choice is logged.
std::unique_ptr<tunnel::TunnelFacility> MakeConfiguredTunnelFacility(const std::string& kind, const Paths& folders,
                                                                     Journal* journal = nullptr);

}  // namespace lanshu::platform
