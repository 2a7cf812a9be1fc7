/*
 * Builds latency probers: ServiceProber wraps the connection in a blocking function that posts a
 * Probe for one address and waits on a promise that the answer fulfils; FrontEndProber picks the
 * process's own prober when echoes are allowed, otherwise the service's.
 */
#include "client/service_probe.h"

#include <chrono>
#include <future>
#include <memory>

namespace lanshu::client {

nodes::Prober ServiceProber(ServiceConnection& connection, int timeoutMs) {
  return [&connection, timeoutMs](const std::string& address) {
    // Shared with the handler, so that an answer arriving after the caller gave up still has a
    // live promise to set.
    auto latency = std::make_shared<std::promise<int>>();
    std::future<int> answered = latency->get_future();
    connection.post(protocol::Probe{{address}}, [latency](const protocol::Answer& answer) {
      // A failed answer or one with no latencies gives 0; only the first latency is used.
      latency->set_value(answer.ok && !answer.latencies.empty() ? answer.latencies.front() : 0);
    });
    // On timeout the result is 0, and an answer that comes later sets a promise that nobody reads.
    if (answered.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) return 0;
    return answered.get();
  };
}

nodes::Prober FrontEndProber(bool ownEchoesAllowed, nodes::Prober own, ServiceConnection& connection) {
  if (ownEchoesAllowed) return own;
  return ServiceProber(connection);
}

}  // namespace lanshu::client
