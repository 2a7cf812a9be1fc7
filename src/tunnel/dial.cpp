#include "tunnel/dial.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "platform/tunnel_facility.h"
#include "text/gbk.h"

namespace lanshu::tunnel {
namespace {

constexpr int kFailurePauseMs = 3000;
constexpr std::size_t kErrorBufferSize = 100;

// Single words are atomics; texts and routines are replaced whole under one mutex.
std::atomic<platform::TunnelFacility*> g_facility{nullptr};
std::atomic<DialState> g_dialState{DialState::Idle};
std::atomic<platform::DialHandle> g_connectionHandle{0};
std::mutex g_mutex;
std::string g_connectedEntryName;
TunnelObserver g_observer;
std::function<void(int)> g_pause;

void pause(int ms) {
  std::function<void(int)> p;
  {
    std::lock_guard lock(g_mutex);
    p = g_pause;
  }
  if (p) {
    p(ms);
  } else if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// Runs on the facility's notification thread.
void onNotification(std::uint32_t rasState, std::uint32_t error) {
  platform::TunnelFacility* facility = g_facility.load();
  std::optional<std::string> message;
  if (error != 0 && facility != nullptr) {
    message = facility->errorString(static_cast<int>(error));
    facility->hangUp(g_connectionHandle.load());
    pause(kFailurePauseMs);
  }
  const DialNotification n = TranslateDialNotification(rasState, error, message);
  if (error != 0) log::info("tunnel", "dial failed with code " + std::to_string(error));
  g_dialState.store(n.state);
  const TunnelObserver observer = tunnelObserver();
  if (observer) observer(n.text, n.state);
}

}  // namespace

void setTunnelFacility(platform::TunnelFacility* facility) { g_facility.store(facility); }
platform::TunnelFacility* tunnelFacility() { return g_facility.load(); }

void setDialPause(std::function<void(int)> p) {
  std::lock_guard lock(g_mutex);
  g_pause = std::move(p);
}

RasDialParams BuildDialParams(const VpnEntryRequest& request) {
  RasDialParams p;
  p.dwSize = kRasDialParamsSize;
  p.szEntryName = request.entryName;
  p.szPhoneNumber = request.serverAddress;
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
  if (s == 6 || (s >= 8 && s <= 11) || (s >= 13 && s <= 20) || s == 0x1000 || s == 0x1001 || s == 0x1003)
    return waiting;
  return std::to_string(s);
}

DialNotification TranslateDialNotification(std::uint32_t rasState, std::uint32_t error,
                                           const std::optional<std::string>& errorString) {
  if (error != 0) {
    // The message comes through a 100-byte buffer filled with spaces: a message that does not fit,
    // or none at all, leaves the spaces.
    std::string buffer(kErrorBufferSize, ' ');
    if (errorString && errorString->size() < kErrorBufferSize) buffer = text::upToFirstZero(*errorString);
    return {std::to_string(error) + "|" + buffer, DialState::Failed};
  }
  DialState state = DialState::Progress;
  if (rasState == kRascsConnected) state = DialState::Connected;
  if (rasState == kRascsDisconnected) state = DialState::Idle;
  return {DialStateText(rasState), state};
}

ConnectResult ConnectTunnel(const VpnEntryRequest& request, TunnelObserver observer) {
  g_dialState.store(DialState::Idle);
  platform::TunnelFacility* facility = g_facility.load();
  if (facility == nullptr || !WriteVpnEntry(*facility, request)) return {false, text::gbk("无法创建VPN连接")};
  {
    std::lock_guard lock(g_mutex);
    g_observer = std::move(observer);
  }
  platform::DialHandle handle = 0;
  const int rc = facility->dial(request.phonebookPath, BuildDialParams(request), onNotification, &handle);
  g_connectionHandle.store(handle);
  if (rc != 0) {
    log::info("tunnel", "the dial did not start: code " + std::to_string(rc));
    facility->hangUp(handle);
    pause(kFailurePauseMs);
    return {false, DialErrorText(rc)};
  }
  {
    std::lock_guard lock(g_mutex);
    g_connectedEntryName = request.entryName;
  }
  return {true, {}};
}

void HangUpTunnel() {
  platform::TunnelFacility* facility = g_facility.load();
  if (facility != nullptr) {
    facility->disconnectEntry(connectedEntryName());
    facility->hangUp(g_connectionHandle.load());
  }
  g_dialState.store(DialState::Idle);
}

DialState dialState() { return g_dialState.load(); }

std::string connectedEntryName() {
  std::lock_guard lock(g_mutex);
  return g_connectedEntryName;
}

TunnelObserver tunnelObserver() {
  std::lock_guard lock(g_mutex);
  return g_observer;
}

}  // namespace lanshu::tunnel
