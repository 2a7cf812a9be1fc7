#include "proxy/proxy_channel.h"

#include <atomic>
#include <memory>

#include "base/log.h"
#include "proxy/proxy_message.h"
#include "text/gbk.h"

namespace lanshu::proxy {

ProxyCommandSender::ProxyCommandSender(ProxyTransport& transport, std::function<std::uint64_t()> processId)
    : m_transport(transport), m_processId(std::move(processId)) {}

std::string ProxyCommandSender::processIdText() {
  std::lock_guard lock(m_pidMutex);
  if (m_pidText.empty() || m_pidText == "0") m_pidText = std::to_string(m_processId());
  return m_pidText;
}

SendOutcome ProxyCommandSender::send(const std::string& gbkCommand) {
  const std::string pid = processIdText();
  // The tool writes into the reply cell from outside this process: an atomic keeps the compiler
  // from caching the value we set before the send.
  auto replyCell = std::make_unique<std::atomic<unsigned char>>(kReplyUnanswered);
  const std::string command = gbkCommand;
  const std::string descriptor = DescriptorText(reinterpret_cast<std::uintptr_t>(replyCell.get()), command.size(),
                                                reinterpret_cast<std::uintptr_t>(command.data()));
  const std::uint32_t wParam = ComputeWParam(pid, descriptor.size());
  const Delivery delivery = m_transport.deliver(wParam, reinterpret_cast<std::uintptr_t>(descriptor.data()));
  const std::string shown = text::gbkToUtf8(MaskedCommand(command));
  switch (delivery) {
    case Delivery::ToolAbsent:
      log::debug("proxy", "no proxy tool: dropped " + shown);
      return SendOutcome::ToolAbsent;
    case Delivery::PeerRefused:
      return SendOutcome::ToolAbsent;
    case Delivery::NoAnswer:
      log::warning("proxy", "the proxy tool did not answer: " + shown);
      return SendOutcome::NotAcknowledged;
    case Delivery::Answered:
      break;
  }
  if (replyCell->load() != kReplyAcknowledged) {
    log::warning("proxy", "the proxy tool did not acknowledge: " + shown);
    return SendOutcome::NotAcknowledged;
  }
  log::debug("proxy", "acknowledged: " + shown);
  return SendOutcome::Acknowledged;
}

}  // namespace lanshu::proxy
