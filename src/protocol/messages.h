#pragma once
// The service protocol: what the window and lanshu-cli (running as the user) ask the privileged
// service, and what it answers and publishes. One message is one JSON object on one line (UTF-8,
// at most kMaxMessageBytes with its line end); docs/protocol.md describes every field.
//
// A request never names a file, a program or a command: the service builds every file and
// argument itself from the values here. Texts are GBK bytes in memory, as everywhere in the
// client, and UTF-8 on the wire.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "session/game_session_view.h"
#include "session/network_session_view.h"

namespace lanshu::protocol {

inline constexpr int kVersion = 1;
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;
inline constexpr std::size_t kMaxProbeAddresses = 256;
inline constexpr std::size_t kMaxDialupNodes = 256;

// Error codes of an error answer (and of a refused decode).
enum class ErrorCode {
  Malformed = 1,       // not one JSON object of the known shape
  TooLarge = 2,        // longer than kMaxMessageBytes
  Version = 3,         // a version this service does not speak
  UnknownRequest = 4,  // a type it does not know
  Refused = 5,         // the peer is not admitted
  Busy = 6,            // another client's session runs
  Failed = 7,          // the request was understood and failed
};

// The first message of a connection: the client's protocol version.
struct Hello {
  int version = kVersion;
};
struct Status {};
// Every later view of the sessions is sent to this connection (a second window's tray watches).
struct Subscribe {};
// A game session through `node`, with the game's route list as downloaded (its text; the service
// keeps only the lines that route through the tunnel).
struct StartGame {
  std::string nodeName;
  std::string serverAddress;
  std::string userName;
  std::string key;  // the node's pre-shared key: never logged
  std::string routeList;
};
// One dial-up line of the network lists, for the automatic node change's draw.
struct DialupNode {
  std::string name;
  std::string serverAddress;
  std::string userName;
  std::string password;  // never logged
  bool operator==(const DialupNode&) const = default;
};
struct StartNetwork {
  std::string nodeName;
  std::string serverAddress;
  std::string userName;
  std::string password;  // never logged
  bool foreign = false;  // the domestic blocks through the gateway
  std::int32_t strategy = 0;
  // The dial-up lines the automatic node change draws from (at most kMaxDialupNodes), and the text
  // of the interval box as the user left it (minutes; "0": no change).
  std::vector<DialupNode> nodes;
  std::string changeMinutes = "0";
};
struct Stop {};
struct Repair {};
// The game page's way back (the repair first when its caption offers it).
struct Return {};
// The routes and processes a killed session left are put back from the service's journal now.
struct RepairNetwork {};
// Latencies of addresses for a user whose ICMP sockets the system does not allow.
struct Probe {
  std::vector<std::string> addresses;
};

using Request =
    std::variant<Hello, Status, Subscribe, StartGame, StartNetwork, Stop, Repair, Probe, Return, RepairNetwork>;

struct RequestMessage {
  std::uint64_t id = 0;  // echoed by the answer
  Request request;
};

// The service's answers and events.
struct Answer {
  std::uint64_t id = 0;
  bool ok = true;
  ErrorCode error = ErrorCode::Failed;  // when !ok
  std::string message;                  // when !ok: one line for the user, UTF-8
  std::vector<int> latencies;           // a Probe's answer, in the order asked
};
struct GameViewEvent {
  session::GameSessionView view;  // without the icon: the front end has it
};
struct NetworkViewEvent {
  session::NetworkSessionView view;
};

using ServiceMessage = std::variant<Answer, GameViewEvent, NetworkViewEvent>;

// One line each, with its "\n".
std::string EncodeRequest(const RequestMessage& message);
std::string EncodeServiceMessage(const ServiceMessage& message);

// A line as read (its "\n" may be there or not). An error's code is an ErrorCode.
Result<RequestMessage> DecodeRequest(std::string_view line);
// The `id` of a request that DecodeRequest refused, when the line is a JSON object of at most
// kMaxMessageBytes with an unsigned `id` (so that the error answer names it); else 0.
std::uint64_t RefusedRequestId(std::string_view line);
Result<ServiceMessage> DecodeServiceMessage(std::string_view line);

}  // namespace lanshu::protocol
