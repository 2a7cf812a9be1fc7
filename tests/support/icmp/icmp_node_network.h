#pragma once
// A network namespace with a TUN device "icmpn0" (10.77.0.1/16) and lanshu-icmp-responder
// attached to it: echo requests to addresses in 10.77.0.0/16 reach the responder, which answers
// per address as configured (see icmp_responder.cpp for the behaviours). Probes made on a thread
// inside the namespace (NetNamespace::Enter) see real ICMP with real delays, and nothing leaves
// the namespace. Everything is removed when the object ends.
//
// Header-only so that any test program or benchmark can use it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/netns.h"

extern char** environ;

namespace lanshu::testing {

struct IcmpNode {
  std::string address;    // inside 10.77.0.0/16, not 10.77.0.1
  std::string behaviour;  // "40", "0.2", "silent", "from:3:25", "unreach"
};

class IcmpNodeNetwork {
 public:
  static constexpr const char* kDevice = "icmpn0";

  // `datagramSockets`: whether the namespace's net.ipv4.ping_group_range admits every group, so
  // that probes use ICMP datagram sockets; otherwise they need raw sockets (root has them).
  explicit IcmpNodeNetwork(const std::vector<IcmpNode>& nodes, bool datagramSockets = false) : m_ns("icmp") {
    if (!m_ns.ok()) return;
    m_ns.ip({"tuntap", "add", "dev", kDevice, "mode", "tun"});
    m_ns.ip({"addr", "add", "10.77.0.1/16", "dev", kDevice});
    m_ns.ip({"link", "set", kDevice, "up"});
    const std::string range = datagramSockets ? "0 2147483647" : "1 0";
    std::string out;
    if (m_ns.run({"sysctl", "-q", "-w", "net.ipv4.ping_group_range=" + range}, &out) != 0) {
      ADD_FAILURE() << "sysctl ping_group_range: " << out;
      return;
    }
    std::vector<std::string> argv = {"ip", "netns", "exec", m_ns.name(), responderPath(), "--dev", kDevice};
    for (const auto& node : nodes) argv.push_back(node.address + "=" + node.behaviour);
    m_ok = start(argv);
  }

  ~IcmpNodeNetwork() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
  }

  IcmpNodeNetwork(const IcmpNodeNetwork&) = delete;
  IcmpNodeNetwork& operator=(const IcmpNodeNetwork&) = delete;

  bool ok() const { return m_ok; }
  const NetNamespace& ns() const { return m_ns; }

  static std::string responderPath() { return LANSHU_BINARY_DIR "/tests/support/icmp/lanshu-icmp-responder"; }

 private:
  // Starts the responder and waits (up to 10 s) for its "ready" line.
  bool start(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = ::posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      m_pid = -1;
      ::close(fds[0]);
      ADD_FAILURE() << "cannot start " << responderPath();
      return false;
    }
    std::string seen;
    char buffer[64];
    pollfd p{fds[0], POLLIN, 0};
    while (seen.find("ready\n") == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (seen.find("ready\n") == std::string::npos) {
      ADD_FAILURE() << "the ICMP responder did not start (see its stderr)";
      return false;
    }
    return true;
  }

  NetNamespace m_ns;
  pid_t m_pid = -1;
  bool m_ok = false;
};

}  // namespace lanshu::testing
