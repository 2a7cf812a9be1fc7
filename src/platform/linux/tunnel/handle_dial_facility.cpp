/*
 * Turns a facility whose dials start through startDial and end by handle into the tunnel port.
 * connect wraps the observer in a notifier that turns each state and error pair into a tunnel
 * event on the dial's thread, then starts the dial. It returns a connection that holds the handle,
 * and hanging that connection up, or destroying it, goes back to the facility's hangUp.
 */
#include "platform/linux/tunnel/handle_dial_facility.h"

#include "tunnel/dial.h"

namespace lanshu::platform {
namespace {

class HandleConnection final : public tunnel::TunnelConnection {
 public:
  HandleConnection(HandleDialFacility& facility, DialHandle handle) : m_facility(facility), m_handle(handle) {}
  ~HandleConnection() override { hangUp(); }
  void hangUp() override { m_facility.hangUp(m_handle); }

 private:
  // A reference, not ownership: the facility must outlive every connection it handed out.
  HandleDialFacility& m_facility;
  const DialHandle m_handle;
};

}  // namespace

Result<std::unique_ptr<tunnel::TunnelConnection>> HandleDialFacility::connect(const tunnel::TunnelPlan& plan,
                                                                              tunnel::TunnelObserver observer) {
  using R = Result<std::unique_ptr<tunnel::TunnelConnection>>;
  // On the dial's thread: the facility's message for a failure, and the state's text.
  auto notifier = [this, observer = std::move(observer), name = plan.entryName](std::uint32_t state,
                                                                                std::uint32_t error) {
    std::optional<std::string> message;
    if (error != 0) message = errorString(static_cast<int>(error));
    if (observer) observer(tunnel::TranslateDialNotification(state, error, message, name));
  };
  DialHandle handle = 0;
  // When the dial is refused, the handle is never used and no connection exists, so nothing needs
  // hanging up.
  if (const int rc = startDial(plan, std::move(notifier), &handle); rc != 0)
    return R::failure(rc, "the dial of " + plan.entryName + " was refused with " + std::to_string(rc));
  return R(std::unique_ptr<tunnel::TunnelConnection>(std::make_unique<HandleConnection>(*this, handle)));
}

}  // namespace lanshu::platform
