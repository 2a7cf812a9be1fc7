#pragma once
// One dial of the demo tunnel facility: a thread that reports the states of a dial, then holds
// the TUN interface and answers ICMP echo on it until it is hung up or the interface is removed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/demo/demo_tunnel_facility.h"
#include "platform/linux/tunnel/tunnel_dial.h"

namespace lanshu::platform {

struct DemoDialSetup {
  DemoTunnelConfig config;
  std::string entryName;  // names the interface
  std::string server;     // dotted IPv4: routed through the interface
  std::uint32_t strategy = 0;
  bool defaultRoute = false;  // RASEO_RemoteDefaultGateway
  DialNotifier notifier;
};

class DemoDial : public TunnelDial {
 public:
  // Starts the dial's thread from the calling thread, so that it works in the caller's network
  // namespace.
  static std::unique_ptr<DemoDial> start(DemoDialSetup setup);
  ~DemoDial() override;  // hangs up and joins

  void hangUp() override;
  bool hungUp() const override { return m_hungUp.load(); }
  bool finished() const override { return m_finished.load(); }
  bool onOwnThread() const override { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  explicit DemoDial(DemoDialSetup setup);
  void run();
  bool pause();  // false when hung up meanwhile
  void notify(std::uint32_t state, std::uint32_t error = 0);
  void end(std::uint32_t state, std::uint32_t error);
  enum class Served { HungUp, Lost };
  Served serve(int tun);

  DemoDialSetup m_setup;
  GuardedNotifier m_notify;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  int m_wakeFd = -1;  // an eventfd that hangUp() signals, for the serving loop's poll
  std::atomic<bool> m_hungUp{false};
  std::atomic<bool> m_finished{false};
  std::thread m_thread;
};

}  // namespace lanshu::platform
