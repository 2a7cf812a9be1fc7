#pragma once
// The lines of the node lists. A list is GBK text; fields within a line are separated by "||"
// (cut with SplitText, so an empty last field is not counted). Two kinds of lines:
//   game node line     name||address||user||key            exactly four fields
//   network node line  name||address||user||password||port  exactly five fields ("0" = dial-up)
// Consumers cut the text into lines in one of two ways: the automatic choice of the game page at
// each LF alone (a CR before the LF stays at the end of the last field), the node windows at each
// CR LF pair.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanshu::nodes {

struct GameNode {
  std::string name;
  std::string address;  // dotted IPv4 or host name
  std::string userName;
  std::string key;  // the L2TP pre-shared key of the dial-up entry: a secret

  bool operator==(const GameNode&) const = default;
};

struct NetworkNode {
  std::string name;
  std::string address;
  std::string userName;
  std::string password;  // a secret
  std::string port;      // "0" marks a dial-up line, anything else an S5 line and its SOCKS5 port

  bool operator==(const NetworkNode&) const = default;
};

// The test for the kind is a plain comparison with "0": "00" and " 0" are S5 ports.
inline bool isS5Port(std::string_view port) { return port != "0"; }
inline bool isDialupLine(const NetworkNode& node) { return !isS5Port(node.port); }

// The game page's cut: at each LF byte.
std::vector<std::string> cutLinesAtLf(std::string_view listText);
// The node windows' cut (and the random pick's): at each CR LF pair.
std::vector<std::string> cutLinesAtCrLf(std::string_view listText);

// The fields of one line split at "||".
std::vector<std::string> splitFields(std::string_view line);

// A game node when the line has exactly four fields.
std::optional<GameNode> parseGameNodeLine(std::string_view line);
// A network node when the line has exactly five fields (the node windows' rule).
std::optional<NetworkNode> parseNetworkNodeLine(std::string_view line);
// A network node from the first five fields when the line has at least five (the random pick's rule).
std::optional<NetworkNode> parseNetworkNodeLineLenient(std::string_view line);

}  // namespace lanshu::nodes
