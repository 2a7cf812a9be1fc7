#pragma once
// Network namespaces for tests: real interfaces, routes and ICMP without touching the machine's
// own network. A namespace is created with `ip netns add`, has its loopback up, and is deleted
// (with every interface in it) when the object ends.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lanshu::testing {

// Empty when namespaces can be made here (root, `ip` present); else why not.
std::string netnsUnavailableReason();

#define LANSHU_REQUIRE_NETNS()                                                        \
  do {                                                                                \
    const std::string lanshu_netns_why = ::lanshu::testing::netnsUnavailableReason(); \
    if (!lanshu_netns_why.empty()) GTEST_SKIP() << lanshu_netns_why;                  \
  } while (0)

// Runs argv (no shell) and returns its exit code (-1 when it could not start); stdout and
// stderr are collected into *output when given.
int runCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

class NetNamespace {
 public:
  // Name "lt-<tag>-<pid>-<n>" (kept short: interface and namespace names are limited).
  explicit NetNamespace(const std::string& tag);
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& name() const { return m_name; }
  bool ok() const { return m_ok; }

  // Runs argv inside the namespace (`ip netns exec NAME ...`).
  int run(const std::vector<std::string>& argv, std::string* output = nullptr) const;
  // The command line that runs argv inside the namespace as a client program of its own: its
  // config, state and runtime folders under `home` (ending in '/': config/, state/, run/), UTF-8.
  std::vector<std::string> clientCommand(const std::string& home, const std::vector<std::string>& argv) const;
  // Runs `ip ARGS` inside the namespace (`ip -n NAME ARGS`); fails the test when it exits non-zero.
  void ip(const std::vector<std::string>& args) const;
  // The namespace's main IPv4 table, as `ip -4 route show table main` prints it.
  std::string routes() const;
  // Polls routes() until `done` holds for them (a service puts routes back on its own thread), up
  // to `timeout`; true when it held.
  bool routesUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) const;

  // While an Enter lives, the calling thread (only it) is inside the namespace: sockets, netlink
  // and interface lookups made on it see the namespace's network.
  class Enter {
   public:
    explicit Enter(const NetNamespace& ns);
    ~Enter();
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;

   private:
    int m_original = -1;
  };

 private:
  std::string m_name;
  bool m_ok = false;
};

}  // namespace lanshu::testing
