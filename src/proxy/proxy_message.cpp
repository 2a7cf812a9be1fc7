/*
 * Encodes and parses the one-line message and the answer line exchanged with the proxy tool, and
 * builds the command texts. MessageLine joins the message name, the wParam from ComputeWParam, the
 * descriptor from DescriptorText and the hex form of the command. ParseMessageLine checks that
 * shape strictly and decodes the hex, and DecodeWParam reads the wParam back separately. Each
 * numeric field goes through strictNumber, so signs, leading zeros and trailing text are refused
 * everywhere. MaskedCommand gives the form of a command that may be logged.
 */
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
  // "" and "07" are refused and "0" is accepted; from_chars itself refuses a '+', and a '-' for
  // the unsigned types used here.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The end check refuses trailing text such as "12a"; a value too large for T gives an error code
  // here.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::uint32_t decimalModulo32(std::string_view digits) {
  std::uint64_t value = 0;
  // Reducing after each digit keeps the value below 10·2^32, which fits in 64 bits, and leaves the
  // same remainder as the full number: "4294967296" gives 0.
  for (char c : digits) value = (value * 10 + static_cast<unsigned>(c - '0')) % (std::uint64_t{1} << 32);
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// Example: a 12-byte command gives "0$12&0", whose own length of 6 is what ComputeWParam receives.
std::string DescriptorText(std::size_t commandLength) { return "0$" + std::to_string(commandLength) + "&0"; }

std::optional<std::size_t> ParseDescriptor(std::string_view text) {
  // At least five bytes means at least one digit between "0$" and "&0"; "0$&0" is refused.
  if (text.size() < 5 || text.substr(0, 2) != "0$" || text.substr(text.size() - 2) != "&0") return std::nullopt;
  return strictNumber<std::size_t>(text.substr(2, text.size() - 4));
}

std::uint32_t ComputeWParam(const std::string& processIdText, std::size_t descriptorLength) {
  // Example: process-id text "4321" and descriptor length 6 give the digits "4" "4321" "6", so
  // 443216.
  return decimalModulo32(std::to_string(processIdText.size()) + processIdText + std::to_string(descriptorLength));
}

std::optional<WParamFields> DecodeWParam(std::uint32_t wParam, const std::optional<std::string>& knownProcessIdText) {
  const std::string digits = std::to_string(wParam);
  const std::size_t k = static_cast<std::size_t>(digits[0] - '0');
  // The first digit is read as the process-id text's length k, and at least one digit must follow
  // the k digits: 443216 reads as k 4, "4321", length 6.
  if (k >= 1 && digits.size() > 1 + k) {
    WParamFields plain{digits.substr(1, k), 0};
    const auto length = strictNumber<std::size_t>(std::string_view(digits).substr(1 + k));
    // A plain reading that contradicts the known process id falls through to the search below.
    if (length && (!knownProcessIdText || *knownProcessIdText == plain.processIdText)) {
      plain.descriptorLength = *length;
      return plain;
    }
  }
  if (!knownProcessIdText || knownProcessIdText->empty()) return std::nullopt;
  // The sender's text was longer than 32 bits can hold: find the length that reproduces wParam.
  const std::string prefix = std::to_string(knownProcessIdText->size()) + *knownProcessIdText;
  // Lengths from 1 to 999 are tried, and the first one that reproduces wParam is returned.
  for (std::size_t length = 1; length < 1000; ++length) {
    if (decimalModulo32(prefix + std::to_string(length)) == wParam) return WParamFields{*knownProcessIdText, length};
  }
  return std::nullopt;
}

std::string MessageLine(const std::string& processIdText, const std::string& gbkCommand) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::string descriptor = DescriptorText(gbkCommand.size());
  std::string line = std::string(kMessageName) + " " + std::to_string(ComputeWParam(processIdText, descriptor.size())) +
                     " " + descriptor + " ";
  // The line grows by two hex digits per command byte and the final newline.
  line.reserve(line.size() + 2 * gbkCommand.size() + 1);
  for (const char c : gbkCommand) {
    const auto byte = static_cast<unsigned char>(c);
    // High nibble first, in lowercase: byte 0xA7 becomes "a7".
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0x0F];
  }
  line += '\n';
  return line;
}

std::optional<MessageFields> ParseMessageLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // The cap is checked before any parsing, so an oversized line costs no further work.
  if (line.size() > kMaxMessageLineBytes) return std::nullopt;
  if (line.substr(0, kMessageName.size()) != kMessageName || line.size() <= kMessageName.size() ||
      line[kMessageName.size()] != ' ')
    return std::nullopt;
  line.remove_prefix(kMessageName.size() + 1);
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto wParam = strictNumber<std::uint32_t>(line.substr(0, first));
  const std::string_view descriptor = line.substr(first + 1, second - first - 1);
  const auto length = ParseDescriptor(descriptor);
  const std::string_view hex = line.substr(second + 1);
  // Requiring exactly twice the descriptor's length ties the command to its descriptor and keeps
  // the hex count even, so hex[i + 1] below is always in range.
  if (!wParam || !length || *length > kMaxCommandBytes || hex.size() != 2 * *length) return std::nullopt;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Uppercase digits are refused, since MessageLine writes lowercase only.
    return -1;
  };
  MessageFields fields{*wParam, std::string(descriptor), std::string()};
  fields.command.reserve(*length);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    fields.command += static_cast<char>(high * 16 + low);
  }
  return fields;
}

std::string AnswerLine(unsigned char reply) { return std::to_string(reply) + "\n"; }

std::optional<unsigned char> ParseAnswerLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  const auto value = strictNumber<unsigned>(line);
  // Values above 255 are refused because the reply is a single byte.
  if (!value || *value > 255) return std::nullopt;
  return static_cast<unsigned char>(*value);
}

std::string AddPathCommand(const std::string& gbkPath) { return text::gbk("添加路径|") + gbkPath + std::string(kTail); }

std::string AddProxyCommand(const std::string& user, const std::string& password, const std::string& address,
                            const std::string& port) {
  return text::gbk("添加代理|") + user + "|" + password + "|" + address + "|" + port;
}

std::string GetDataCommand() { return text::gbk("获取数据") + std::string(kTail); }

std::string MaskedCommand(const std::string& gbkCommand) {
  const std::string head = text::gbk("添加代理|");
  if (gbkCommand.rfind(head, 0) != 0) return gbkCommand;
  std::vector<std::string> fields = text::SplitText(gbkCommand, "|");
  // The password is the third field; with fewer fields there is nothing to mask and the command is
  // returned unchanged.
  if (fields.size() < 3) return gbkCommand;
  fields[2] = log::maskSecret(fields[2]);
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "|" : "") + fields[i];
  return out;
}

}  // namespace lanshu::proxy
