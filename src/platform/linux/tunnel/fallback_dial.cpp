/*
 * Dials a tunnel by trying protocols in setup.order, each started through setup.startAttempt.
 * Every attempt reports through a notifier bound to its index, and a failure before any attempt
 * has connected starts the next protocol. Only a working attempt's events and the final outcome
 * reach setup.notifier. m_mutex guards the attempt list and the start of the next attempt, while
 * atomic flags let notifications check hang-up and end state without it. StartFallbackDial returns
 * the dial once some protocol starts, or else the last start error.
 */
#include "platform/linux/tunnel/fallback_dial.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "tunnel/dial_params.h"

namespace lanshu::platform {
namespace {

class FallbackDial : public TunnelDial {
 public:
  explicit FallbackDial(FallbackDialSetup setup) : m_setup(std::move(setup)) {}

  ~FallbackDial() override {
    // hangUp comes first so that a failing attempt's callback sees m_hungUp and starts nothing.
    // The attempts are moved out under the lock and destroyed outside it, because their threads
    // may still take m_mutex in a callback.
    hangUp();  // no attempt starts after this
    std::vector<std::unique_ptr<TunnelDial>> attempts;
    {
      std::lock_guard lock(m_mutex);
      attempts = std::move(m_attempts);
    }
    attempts.clear();  // each ends its tools and joins its thread (the lock is free for a late callback)
  }

  // Starts the attempts from `first` on until one is under way; with m_mutex held, so that an
  // attempt that fails at once finds itself in m_attempts. False with the last start's error.
  bool startFrom(std::size_t first, Error* error) {
    for (std::size_t i = first; i < m_setup.order.size(); ++i) {
      // A start that fails at once is logged and the next protocol is tried; error keeps only the
      // last failure.
      auto started = m_setup.startAttempt(m_setup.order[i], notifierFor(i));
      if (started) {
        m_attempts.push_back(std::move(started.value()));
        return true;
      }
      *error = started.error();
      log::warning("tunnel", std::string(tunnel::AutoProtocolName(m_setup.order[i])) + " did not start (" +
                                 std::to_string(error->code) + "): " + error->detail);
    }
    return false;
  }

  // Exposed so that StartFallbackDial can hold the lock around startFrom.
  std::mutex& mutex() { return m_mutex; }

  void hangUp() override {
    std::lock_guard lock(m_mutex);
    m_hungUp.store(true);
    // Hangs up every attempt kept, including ones that failed earlier.
    for (auto& attempt : m_attempts) attempt->hangUp();
  }
  bool hungUp() const override { return m_hungUp.load(); }
  bool finished() const override { return m_ended.load(); }
  bool connected() const override {
    std::lock_guard lock(m_mutex);
    // Only the newest attempt counts, since the earlier ones failed.
    return !m_attempts.empty() && m_attempts.back()->connected();
  }
  bool onOwnThread() const override {
    std::lock_guard lock(m_mutex);
    for (const auto& attempt : m_attempts)
      if (attempt->onOwnThread()) return true;
    return false;
  }

 private:
  DialNotifier notifierFor(std::size_t index) {
    return [this, index](std::uint32_t state, std::uint32_t error) { onNotification(index, state, error); };
  }

  // On the attempt's own thread.
  void onNotification(std::size_t index, std::uint32_t state, std::uint32_t error) {
    const tunnel::AutoProtocol protocol = m_setup.order[index];
    if (error == 0) {
      // Connected and disconnected states update the flags; every error-free state is passed on.
      if (state == tunnel::kRascsConnected) {
        m_connectedOnce.store(true);
        log::info("tunnel", std::string("the default strategy connected with ") + tunnel::AutoProtocolName(protocol));
        if (m_setup.connectedWith) m_setup.connectedWith(protocol);
      }
      if (state == tunnel::kRascsDisconnected) m_ended.store(true);
      return forward(state, error);
    }
    // Falls back only on an error before any attempt connected; once connected, an error is final.
    if (index + 1 < m_setup.order.size() && !m_connectedOnce.load()) {
      log::info("tunnel", std::string(tunnel::AutoProtocolName(protocol)) + " failed with " + std::to_string(error) +
                              ": the default strategy tries " + tunnel::AutoProtocolName(m_setup.order[index + 1]));
      std::unique_lock lock(m_mutex);
      // Checked again under the lock: a hangUp that came meanwhile stops any further attempt.
      if (m_hungUp.load()) return;
      Error last;
      if (startFrom(index + 1, &last)) return;
      // When no later protocol starts, the last start error replaces the attempt's own, and a zero
      // code becomes 633.
      error = static_cast<std::uint32_t>(last.code != 0 ? last.code : 633);
    }
    m_ended.store(true);
    forward(state, error);
  }

  void forward(std::uint32_t state, std::uint32_t error) {
    // After hangUp no state reaches the caller's notifier.
    if (!m_hungUp.load() && m_setup.notifier) m_setup.notifier(state, error);
  }

  FallbackDialSetup m_setup;
  mutable std::mutex m_mutex;  // the attempts and the start of the next one
  std::vector<std::unique_ptr<TunnelDial>> m_attempts;
  std::atomic<bool> m_hungUp{false};
  std::atomic<bool> m_ended{false};  // the last notification was given
  // Set at the first connection; from then on errors end the dial instead of falling back.
  std::atomic<bool> m_connectedOnce{false};
};

}  // namespace

Result<std::unique_ptr<TunnelDial>> StartFallbackDial(FallbackDialSetup setup) {
  using R = Result<std::unique_ptr<TunnelDial>>;
  auto dial = std::make_unique<FallbackDial>(std::move(setup));
  Error last;
  {
    std::lock_guard lock(dial->mutex());
    if (dial->startFrom(0, &last)) return R(std::unique_ptr<TunnelDial>(std::move(dial)));
  }
  // With an empty order no start is tried and last keeps its default value.
  return R::failure(last.code != 0 ? last.code : 633, last.detail);
}

}  // namespace lanshu::platform
