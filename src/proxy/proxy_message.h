#pragma once
// The message that carries one command to the proxy tool. The tool reads the command and the
// reply cell out of the client's memory through the addresses the message gives, so the numbers
// below are the whole protocol: both sides (the client's sender and lanshu-proxy-tool) use these
// functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanshu::proxy {

// The tool's window class; on Linux it names the tool's socket in the private runtime folder.
inline constexpr std::string_view kToolWindowClass = "KingSockets5";
// The registered message name, carried as the first field of every message.
inline constexpr std::string_view kMessageName = "qqqmmmtt!&*^wzd";

inline constexpr unsigned char kReplyUnanswered = 1;
inline constexpr unsigned char kReplyAcknowledged = 2;

// "reply$length&command": three decimal numbers, no sign, no leading zeros.
std::string DescriptorText(std::uintptr_t replyCellAddress, std::size_t commandLength,
                           std::uintptr_t commandAddress);

struct Descriptor {
  std::uintptr_t replyCellAddress = 0;
  std::size_t commandLength = 0;
  std::uintptr_t commandAddress = 0;
};
// Strict: exactly the shape DescriptorText writes, nothing before or after; nullopt otherwise.
std::optional<Descriptor> ParseDescriptor(std::string_view text);

// The number whose decimal text is: the digit count of the process-id text, the process-id text,
// the descriptor's byte count; reduced modulo 2^32 when it does not fit in 32 bits.
std::uint32_t ComputeWParam(const std::string& processIdText, std::size_t descriptorLength);

struct WParamFields {
  std::string processIdText;
  std::size_t descriptorLength = 0;
};
// Reads the fields back. When the sender's process id is known (the tool learns it from the
// socket's credentials) and the plain reading disagrees with it, the message was reduced modulo
// 2^32 (process ids of seven digits do that): the descriptor length is then recovered as the
// one value of at most three digits that gives the same wParam. nullopt when nothing fits.
std::optional<WParamFields> DecodeWParam(std::uint32_t wParam, const std::optional<std::string>& knownProcessIdText);

// One message on the channel: "<name> <wParam> <lParam>\n" (lParam is the descriptor's address).
std::string MessageLine(std::uint32_t wParam, std::uintptr_t lParam);
struct MessageFields {
  std::uint32_t wParam = 0;
  std::uintptr_t lParam = 0;
};
std::optional<MessageFields> ParseMessageLine(std::string_view line);

// "添加路径|<path>|1|2|3|4|5", "添加代理|user|password|address|port", "获取数据|1|2|3|4|5" (GBK).
std::string AddPathCommand(const std::string& gbkPath);
std::string AddProxyCommand(const std::string& user, const std::string& password, const std::string& address,
                            const std::string& port);
std::string GetDataCommand();

// The command as it may be shown or logged: the password field of an add-proxy command masked.
std::string MaskedCommand(const std::string& gbkCommand);

}  // namespace lanshu::proxy
