/*
 * Cuts node-list text into lines and lines into "||" fields through SplitText, then builds a game
 * or network node only when the field count fits that parser's rule. Each parser moves the split
 * strings into the node instead of copying them.
 */
#include "nodes/node_line.h"

#include "text/split_text.h"

namespace lanshu::nodes {

std::vector<std::string> cutLinesAtLf(std::string_view listText) { return text::SplitText(listText, "\n"); }

std::vector<std::string> cutLinesAtCrLf(std::string_view listText) { return text::SplitText(listText, "\r\n"); }

std::vector<std::string> splitFields(std::string_view line) { return text::SplitText(line, "||"); }

std::optional<GameNode> parseGameNodeLine(std::string_view line) {
  auto f = splitFields(line);
  if (f.size() != 4) return std::nullopt;
  return GameNode{std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3])};
}

namespace {

NetworkNode networkNodeFrom(std::vector<std::string>& f) {
  // The caller has already checked that f holds at least five fields; these five are moved out and
  // f is left holding empty strings.
  return NetworkNode{std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3]), std::move(f[4])};
}

}  // namespace

std::optional<NetworkNode> parseNetworkNodeLine(std::string_view line) {
  auto f = splitFields(line);
  if (f.size() != 5) return std::nullopt;
  return networkNodeFrom(f);
}

std::optional<NetworkNode> parseNetworkNodeLineLenient(std::string_view line) {
  auto f = splitFields(line);
  // Extra fields pass here: a six-field line gives a node from the first five, and the sixth is
  // dropped.
  if (f.size() < 5) return std::nullopt;
  return networkNodeFrom(f);
}

}  // namespace lanshu::nodes
