#pragma once
// A tunnel facility that records the calls it gets, for tests of the entry and dialler logic.
// The dial's notifier is kept so that a test can play the notifications the facility would send.
// Calls may come from any thread; a test that reads while dials run takes `mutex` (or snapshot()).

#include <mutex>
#include <string>
#include <vector>

#include "tunnel/tunnel_facility.h"

namespace lanshu::testing {

class RecordingTunnelFacility : public tunnel::TunnelFacility {
 public:
  int propertiesResult = 0;
  int dialResult = 0;
  tunnel::DialHandle nextHandle = 41;
  std::optional<std::string> message = std::string("message of the facility");
  std::vector<std::string> calls;
  tunnel::RasDialParams lastDial;
  tunnel::RasEntry lastEntry;
  tunnel::DialNotifier notifier;

  int deleteEntry(const std::string& book, const std::string& name) override {
    std::lock_guard lock(mutex);
    calls.push_back("delete " + book + " " + name);
    return 623;
  }
  int setEntryProperties(const std::string& book, const std::string& name, const tunnel::RasEntry& entry) override {
    std::lock_guard lock(mutex);
    lastEntry = entry;
    calls.push_back("properties " + book + " " + name);
    return propertiesResult;
  }
  int setCredentials(const std::string& book, const std::string& name, const tunnel::RasCredentials& c) override {
    std::lock_guard lock(mutex);
    calls.push_back("credentials " + book + " " + name + " mask=" + std::to_string(c.dwMask));
    return 0;
  }
  int dial(const std::string& book, const tunnel::RasDialParams& params, tunnel::DialNotifier n,
           tunnel::DialHandle* handle) override {
    std::lock_guard lock(mutex);
    calls.push_back("dial " + book + " " + params.szEntryName);
    lastDial = params;
    notifier = std::move(n);
    *handle = nextHandle;
    return dialResult;
  }
  std::optional<std::string> errorString(int code) override {
    std::lock_guard lock(mutex);
    calls.push_back("errorString " + std::to_string(code));
    return message;
  }
  void hangUp(tunnel::DialHandle handle) override {
    std::lock_guard lock(mutex);
    calls.push_back("hangUp " + std::to_string(handle));
  }
  void disconnectEntry(const std::string& name) override {
    std::lock_guard lock(mutex);
    calls.push_back("disconnect " + name);
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
  tunnel::DialNotifier lastNotifier() {
    std::lock_guard lock(mutex);
    return notifier;
  }

  std::mutex mutex;
};

}  // namespace lanshu::testing
