#pragma once
// Proxy-tool sockets that misbehave, for the tests of the client's channel (real Unix sockets).

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace lanshu::testing {

// Listens with a backlog of 0 and fills it with connections nobody accepts: a connect to it
// would block for good, and a non-blocking one is refused with EAGAIN.
class StalledListener {
 public:
  explicit StalledListener(const std::string& path);
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;
  bool ok() const { return m_ok; }

 private:
  int m_listener = -1;
  std::vector<int> m_fillers;
  bool m_ok = false;
};

// Accepts every connection and keeps it open without reading or answering.
class SilentListener {
 public:
  explicit SilentListener(const std::string& path);
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  bool ok() const { return m_listener >= 0; }
  int accepted() const { return m_accepted.load(); }

 private:
  int m_listener = -1;
  std::atomic<int> m_accepted{0};
  std::vector<int> m_clients;  // the acceptor's
  std::jthread m_acceptor;
};

}  // namespace lanshu::testing
