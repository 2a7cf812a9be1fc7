#include "proxy/proxy_message.h"

#include <charconv>
#include <vector>

#include "base/log.h"
#include "text/gbk.h"
#include "text/split_text.h"

namespace lanshu::proxy {
namespace {

constexpr std::string_view kTail = "|1|2|3|4|5";

// Decimal digits only, no sign, no leading zero (except "0" itself); nullopt otherwise.
template <class T>
std::optional<T> strictNumber(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::uint32_t decimalModulo32(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) value = (value * 10 + static_cast<unsigned>(c - '0')) % (std::uint64_t{1} << 32);
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string DescriptorText(std::uintptr_t replyCellAddress, std::size_t commandLength,
                           std::uintptr_t commandAddress) {
  return std::to_string(replyCellAddress) + "$" + std::to_string(commandLength) + "&" +
         std::to_string(commandAddress);
}

std::optional<Descriptor> ParseDescriptor(std::string_view text) {
  const auto dollar = text.find('$');
  const auto amp = text.find('&');
  if (dollar == std::string_view::npos || amp == std::string_view::npos || amp < dollar) return std::nullopt;
  const auto reply = strictNumber<std::uintptr_t>(text.substr(0, dollar));
  const auto length = strictNumber<std::size_t>(text.substr(dollar + 1, amp - dollar - 1));
  const auto command = strictNumber<std::uintptr_t>(text.substr(amp + 1));
  if (!reply || !length || !command) return std::nullopt;
  return Descriptor{*reply, *length, *command};
}

std::uint32_t ComputeWParam(const std::string& processIdText, std::size_t descriptorLength) {
  return decimalModulo32(std::to_string(processIdText.size()) + processIdText + std::to_string(descriptorLength));
}

std::optional<WParamFields> DecodeWParam(std::uint32_t wParam, const std::optional<std::string>& knownProcessIdText) {
  const std::string digits = std::to_string(wParam);
  const std::size_t k = static_cast<std::size_t>(digits[0] - '0');
  if (k >= 1 && digits.size() > 1 + k) {
    WParamFields plain{digits.substr(1, k), 0};
    const auto length = strictNumber<std::size_t>(std::string_view(digits).substr(1 + k));
    if (length && (!knownProcessIdText || *knownProcessIdText == plain.processIdText)) {
      plain.descriptorLength = *length;
      return plain;
    }
  }
  if (!knownProcessIdText || knownProcessIdText->empty()) return std::nullopt;
  // The sender's text was longer than 32 bits can hold: find the length that reproduces wParam.
  const std::string prefix = std::to_string(knownProcessIdText->size()) + *knownProcessIdText;
  for (std::size_t length = 1; length < 1000; ++length) {
    if (decimalModulo32(prefix + std::to_string(length)) == wParam) return WParamFields{*knownProcessIdText, length};
  }
  return std::nullopt;
}

std::string MessageLine(std::uint32_t wParam, std::uintptr_t lParam) {
  return std::string(kMessageName) + " " + std::to_string(wParam) + " " + std::to_string(lParam) + "\n";
}

std::optional<MessageFields> ParseMessageLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (line.substr(0, kMessageName.size()) != kMessageName || line.size() <= kMessageName.size() ||
      line[kMessageName.size()] != ' ')
    return std::nullopt;
  line.remove_prefix(kMessageName.size() + 1);
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto w = strictNumber<std::uint32_t>(line.substr(0, space));
  const auto l = strictNumber<std::uintptr_t>(line.substr(space + 1));
  if (!w || !l) return std::nullopt;
  return MessageFields{*w, *l};
}

std::string AddPathCommand(const std::string& gbkPath) {
  return text::gbk("添加路径|") + gbkPath + std::string(kTail);
}

std::string AddProxyCommand(const std::string& user, const std::string& password, const std::string& address,
                            const std::string& port) {
  return text::gbk("添加代理|") + user + "|" + password + "|" + address + "|" + port;
}

std::string GetDataCommand() { return text::gbk("获取数据") + std::string(kTail); }

std::string MaskedCommand(const std::string& gbkCommand) {
  const std::string head = text::gbk("添加代理|");
  if (gbkCommand.rfind(head, 0) != 0) return gbkCommand;
  std::vector<std::string> fields = text::SplitText(gbkCommand, "|");
  if (fields.size() < 3) return gbkCommand;
  fields[2] = log::maskSecret(fields[2]);
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "|" : "") + fields[i];
  return out;
}

}  // namespace lanshu::proxy
