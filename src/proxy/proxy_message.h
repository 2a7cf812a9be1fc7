#pragma once
// The message that carries one command to the proxy tool, and the tool's answer. Everything the
// tool needs travels on the socket: the tool never looks into the client's memory. Both sides
// (the client's sender and lanshu-proxy-tool) use these functions.
//
// One message is one line:
//
//   qqqmmmtt!&*^wzd <wParam> <descriptor> <command>\n
//
//   wParam      decimal: the digit count of the sender's process-id text, that text, and the
//               descriptor's byte count, reduced modulo 2^32 (ComputeWParam)
//   descriptor  "0$<n>&0": n is the command's byte count; the two outer fields, once addresses of
//               the reply cell and the command in the sender's memory, are always 0
//   command     the command's GBK bytes in lowercase hex, two digits a byte (empty for n = 0), so
//               that no byte of a path can end the line or split a field
//
// The fields are separated by one space each. The tool answers with one line, "2\n" when it
// carried the command out (acknowledged) or "1\n" when it handled the message without
// acknowledging; it closes the connection after the answer. One connection carries one message.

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

// The longest command a message may carry, and so the longest line a reader has to take.
inline constexpr std::size_t kMaxCommandBytes = 64 * 1024;
inline constexpr std::size_t kMaxMessageLineBytes = 2 * kMaxCommandBytes + 128;

// "0$<commandLength>&0".
std::string DescriptorText(std::size_t commandLength);
// Strict: exactly the shape DescriptorText writes; the command length, or nullopt.
std::optional<std::size_t> ParseDescriptor(std::string_view text);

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

// The whole line for one command of a sender whose process-id text is given.
std::string MessageLine(const std::string& processIdText, const std::string& gbkCommand);

struct MessageFields {
  std::uint32_t wParam = 0;
  std::string descriptor;
  std::string command;  // GBK bytes, decoded
};
// Strict: the shape MessageLine writes (the final '\n' optional), a descriptor whose length field
// matches the decoded command; nullopt otherwise. Whether wParam fits the sender is the reader's
// check (DecodeWParam with the peer's process id).
std::optional<MessageFields> ParseMessageLine(std::string_view line);

// The tool's answer: "<reply>\n".
std::string AnswerLine(unsigned char reply);
// The reply value of an answer line (the final '\n' optional); nullopt for anything else.
std::optional<unsigned char> ParseAnswerLine(std::string_view line);

// "添加路径|<path>|1|2|3|4|5", "添加代理|user|password|address|port", "获取数据|1|2|3|4|5" (GBK).
std::string AddPathCommand(const std::string& gbkPath);
std::string AddProxyCommand(const std::string& user, const std::string& password, const std::string& address,
                            const std::string& port);
std::string GetDataCommand();

// The command as it may be shown or logged: the password field of an add-proxy command masked.
std::string MaskedCommand(const std::string& gbkCommand);

}  // namespace lanshu::proxy
