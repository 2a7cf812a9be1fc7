/*
 * Drives one remote-access tunnel through a TunnelFacility and turns its notifications into user
 * texts. ConnectTunnel checks the request, stores the observer and asks the facility to connect
 * with onEvent as callback; onEvent records the DialState and forwards each event to the observer.
 * The held connection, its entry name and the observer share one mutex, while the dial state is a
 * separate atomic. HangUpTunnel and the destructor end the held connection.
 */
#include "tunnel/dial.h"

#include <chrono>
#include <thread>

#include "base/log.h"
#include "text/gbk.h"

namespace lanshu::tunnel {
namespace {

constexpr int kFailurePauseMs = 3000;
constexpr std::size_t kErrorBufferSize = 100;

}  // namespace

Dialler::Dialler(TunnelFacility& facility, std::function<void(int)> pause)
    : m_facility(facility), m_pause(std::move(pause)) {}

Dialler::~Dialler() {
  // After the hang-up the facility calls this dialler no more.
  hangUpConnection();
}

void Dialler::hangUpConnection() {
  std::lock_guard lock(m_mutex);
  if (m_connection) m_connection->hangUp();
}

void Dialler::pause(int ms) const {
  if (m_pause) {
    m_pause(ms);
  } else if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// Runs on the facility's notification thread.
void Dialler::onEvent(const TunnelEvent& event) {
  // A failed dial drops its connection and waits 3 s on the notification thread, so the state and
  // the observer see the failure only after that pause.
  if (event.state() == DialState::Failed) {
    hangUpConnection();
    pause(kFailurePauseMs);
    log::info("tunnel", "dial failed with code " + std::to_string(event.error->code));
  }
  m_dialState.store(event.state());
  // Copied under the mutex and called outside it, so ConnectTunnel can replace the observer
  // meanwhile without the call holding the lock.
  const TunnelObserver observer = tunnelObserver();
  if (observer) observer(event);
}

RasDialParams BuildDialParams(const VpnEntryRequest& request) {
  RasDialParams p;
  p.dwSize = kRasDialParamsSize;
  p.szEntryName = request.entryName;
  p.szPhoneNumber = request.serverAddress;
  // The server address also fills the callback number; szDomain stays empty.
  p.szCallbackNumber = request.serverAddress;
  p.szUserName = request.userName;
  p.szPassword = request.password;
  return p;
}

std::string DialErrorText(int code) {
  switch (code) {
    case 602:
      return text::gbk("端口已经打开！");
    case 650:
      return text::gbk("拨入的远程计算机没有响应！");
    case 666:
      return text::gbk("设备没有准备好！");
    case 690:
      return text::gbk("用户名或密码出错！");
    case 718:
      return text::gbk("接入超时！");
    case 756:
      return text::gbk("正在连接中！稍后再拨");
    default:
      // Codes outside the list give the prefix followed by the number, e.g. 800 gives the prefix
      // then "800".
      return text::gbk("错误代码：") + std::to_string(code);
  }
}

std::string DialStateText(std::uint32_t s) {
  const std::string waiting = text::gbk("连接中请等待...");
  switch (s) {
    case 0:
      return text::gbk("正在打开端口");
    case 1:
      return text::gbk("端口打开");
    case 2:
      return text::gbk("正在连接设备");
    case 3:
      return text::gbk("设备已连接上");
    case 4:
      return text::gbk("所有设备已连接上");
    case 5:
      return text::gbk("开始认证");
    case 7:
      return text::gbk("认证测试");
    case 12:
      return text::gbk("认证通过");
    case 21:
      return text::gbk("正在登录网络");
    case 0x1002:
      return text::gbk("等待消息回调...");
    case 0x2000:
      return text::gbk("连接成功");
    case 0x2001:
      return text::gbk("断开连接");
    default:
      break;
  }
  // Intermediate states share the waiting text; any other unlisted state, e.g. 30, is returned as
  // its decimal number.
  if (s == 6 || (s >= 8 && s <= 11) || (s >= 13 && s <= 20) || s == 0x1000 || s == 0x1001 || s == 0x1003)
    return waiting;
  return std::to_string(s);
}

TunnelEvent TranslateDialNotification(std::uint32_t rasState, std::uint32_t error,
                                      const std::optional<std::string>& errorString, const std::string& entryName) {
  if (error != 0) {
    // The message comes through a 100-byte buffer filled with spaces: a message that does not fit,
    // or none at all, leaves the spaces.
    std::string buffer(kErrorBufferSize, ' ');
    // A message of 99 bytes or fewer replaces the spaces, cut at its first zero byte; 100 bytes or
    // more keep the 100 spaces.
    if (errorString && errorString->size() < kErrorBufferSize) buffer = text::upToFirstZero(*errorString);
    return TunnelEvent::down(DialError{error, std::move(buffer)});
  }
  if (rasState == kRascsConnected) return TunnelEvent::up(DialStateText(rasState), entryName);
  if (rasState == kRascsDisconnected) return TunnelEvent::down(std::nullopt, DialStateText(rasState));
  return TunnelEvent::connecting(DialStateText(rasState));
}

ConnectResult Dialler::ConnectTunnel(const VpnEntryRequest& request, TunnelObserver observer) {
  // Reset before the check, so a refused request leaves the state Idle rather than the previous
  // dial's.
  m_dialState.store(DialState::Idle);
  if (const Status checked = CheckVpnEntryRequest(request); !checked) {
    log::warning("tunnel", "dial-up entry refused: " + checked.error().detail);
    return {false, text::gbk("无法创建VPN连接")};
  }
  {
    std::lock_guard lock(m_mutex);
    // Stored before connect, so events the facility sends while connecting already reach the new
    // observer.
    m_observer = std::move(observer);
  }
  auto connection = m_facility.connect(BuildTunnelPlan(request), [this](const TunnelEvent& e) { onEvent(e); });
  if (!connection) {
    const int rc = connection.error().code;
    // A refused entry name returns at once; any other code pauses 3 s and gives that code's user
    // text.
    if (rc == kUnusableEntryName) {
      log::warning("tunnel", "the tunnel facility refused the entry: " + connection.error().detail);
      return {false, text::gbk("无法创建VPN连接")};
    }
    log::info("tunnel", "the dial did not start: code " + std::to_string(rc));
    pause(kFailurePauseMs);
    return {false, DialErrorText(rc)};
  }
  {
    std::lock_guard lock(m_mutex);
    m_connection = std::move(connection.value());
    m_connectedEntryName = request.entryName;
  }
  return {true, {}};
}

void Dialler::HangUpTunnel() {
  // The facility ends the entry by name and the held connection is hung up too; the state becomes
  // Idle even when no connection was held.
  m_facility.disconnectEntry(connectedEntryName());
  hangUpConnection();
  m_dialState.store(DialState::Idle);
}

std::string Dialler::connectedEntryName() const {
  std::lock_guard lock(m_mutex);
  return m_connectedEntryName;
}

TunnelObserver Dialler::tunnelObserver() const {
  std::lock_guard lock(m_mutex);
  return m_observer;
}

}  // namespace lanshu::tunnel
