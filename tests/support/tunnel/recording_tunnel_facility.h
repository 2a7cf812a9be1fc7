#pragma once
// A tunnel facility that records the calls it gets, for tests of the dialler and the sessions.
// The last dial's observer is kept so that a test can play the notifications a facility of this
// platform would send, as remote-access numbers (state, error). Calls may come from any thread; a
// test that reads while dials run takes `mutex` (or snapshot()).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tunnel/dial.h"
#include "tunnel/tunnel_facility.h"

namespace lanshu::testing {

class RecordingTunnelFacility : public tunnel::TunnelFacility {
 public:
  // Plays (state, error) to the last dial's observer, translated as the platform's facilities do
  // (a failure asks errorString for its message).
  using Notifier = std::function<void(std::uint32_t state, std::uint32_t error)>;

  int propertiesResult = 0;       // non-zero: the facility refuses the plan's entry (as an unusable name)
  int dialResult = 0;             // non-zero: the dial is refused with this code
  std::uint64_t nextHandle = 41;  // names the connection in `calls` ("hangUp 41")
  std::optional<std::string> message = std::string("message of the facility");
  std::vector<std::string> calls;
  tunnel::TunnelPlan lastPlan;
  Notifier notifier;

  Result<std::unique_ptr<tunnel::TunnelConnection>> connect(const tunnel::TunnelPlan& plan,
                                                            tunnel::TunnelObserver observer) override {
    using R = Result<std::unique_ptr<tunnel::TunnelConnection>>;
    std::lock_guard lock(mutex);
    if (propertiesResult != 0) return R::failure(tunnel::kUnusableEntryName, "entry refused");
    calls.push_back("dial " + plan.entryName);
    lastPlan = plan;
    notifier = [this, observer = std::move(observer), name = plan.entryName](std::uint32_t state, std::uint32_t error) {
      std::optional<std::string> text;
      if (error != 0) text = errorString(static_cast<int>(error));
      observer(tunnel::TranslateDialNotification(state, error, text, name));
    };
    if (dialResult != 0) return R::failure(dialResult, "dial refused");
    return R(std::unique_ptr<tunnel::TunnelConnection>(std::make_unique<Connection>(*this, nextHandle)));
  }
  std::optional<std::string> errorString(int code) override {
    std::lock_guard lock(mutex);
    calls.push_back("errorString " + std::to_string(code));
    return message;
  }
  void disconnectEntry(const std::string& name) override {
    std::lock_guard lock(mutex);
    calls.push_back("disconnect " + name);
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
  Notifier lastNotifier() {
    std::lock_guard lock(mutex);
    return notifier;
  }

  std::mutex mutex;

 private:
  class Connection final : public tunnel::TunnelConnection {
   public:
    Connection(RecordingTunnelFacility& facility, std::uint64_t handle) : m_facility(facility), m_handle(handle) {}
    void hangUp() override {
      std::lock_guard lock(m_facility.mutex);
      m_facility.calls.push_back("hangUp " + std::to_string(m_handle));
    }

   private:
    RecordingTunnelFacility& m_facility;
    const std::uint64_t m_handle;
  };
};

}  // namespace lanshu::testing
