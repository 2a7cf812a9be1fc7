// lanshu-cli probe / nodes / choose: the node lists, the latency probe and the automatic choice
// from a terminal. Keys and passwords of the lists are shown masked.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "cli/command.h"
#include "cli/commands.h"
#include "nodes/game_node_choice.h"
#include "nodes/latency.h"
#include "nodes/node_line.h"
#include "nodes/node_list.h"
#include "nodes/probe_many.h"
#include "platform/http_transport.h"
#include "platform/icmp_probe.h"
#include "text/gbk.h"

namespace lanshu::cli {
namespace {

std::string utf8(const std::string& gbk) { return text::gbkToUtf8(gbk); }

// Parses "--foreign" / "--domestic" (exactly one) and the optional flags named in `extra`.
bool parseListChoice(const std::vector<std::string>& args, const std::vector<std::string>& extra, bool* foreign,
                     std::vector<std::string>* flags) {
  // lists counts the list flags, so giving both, or one of them twice, is refused even though the
  // last one sets *foreign.
  int lists = 0;
  for (const auto& a : args) {
    if (a == "--foreign" || a == "--domestic") {
      *foreign = a == "--foreign";
      ++lists;
    } else if (std::find(extra.begin(), extra.end(), a) != extra.end()) {
      flags->push_back(a);
    } else {
      // Any other argument fails the parse at once; flags pushed before it stay in *flags.
      return false;
    }
  }
  // No list flag at all also fails, for example `nodes --probe` on its own.
  return lists == 1;
}

int probe(const std::vector<std::string>& args) {
  if (args.size() != 1) return usageError("usage: lanshu-cli probe ADDR");
  const std::string address = text::utf8ToGbk(args[0]);
  // An unresolvable address still prints the zero-latency text, so both branches print one line on
  // stdout before any exit code.
  if (!platform::resolveIpv4(address)) {
    std::printf("%s\n", nodes::latencyText(0).c_str());
    return failure("cannot resolve '" + args[0] + "'");
  }
  const int ms = platform::ProbeNode(address);
  std::printf("%s\n", nodes::latencyText(ms).c_str());
  // A latency of 0 means no reply; the line is printed first, then the command ends with 1.
  if (ms == 0) return failure("no echo reply from " + args[0] + " in three attempts of 300 ms");
  return 0;
}

nodes::NodeListSource listSource(const Context& context) {
  return {config::BackEndBase(context.service()), context.service().nodeListKey};
}

int listNodes(const Args& args, Context& context) {
  bool foreign = true;
  std::vector<std::string> flags;
  if (!parseListChoice(args, {"--probe"}, &foreign, &flags)) {
    return usageError("usage: lanshu-cli nodes --foreign|--domestic [--probe]");
  }
  const bool probeThem = !flags.empty();
  const std::string list = nodes::FetchNodeList(listSource(context), foreign, context.fetch());
  // An empty body covers both a failed fetch and an empty list, and either one ends with 1.
  if (list.empty()) return failure("the node list is empty or could not be fetched");
  // The node windows' reading: lines end in CR LF, four fields a game node, five a network node.
  const auto lines = nodes::cutLinesAtCrLf(list);
  std::printf("%zu lines (cut at CR LF, as the node windows read them)\n", lines.size());
  std::vector<std::string> described(lines.size());
  std::vector<std::string> addresses;  // of the listed lines, in order
  std::vector<size_t> lineOf;
  for (size_t i = 0; i < lines.size(); ++i) {
    char number[24];
    // This gives a 1-based line number, right-aligned in three columns, so index 6 prints as "  7
    // ".
    std::snprintf(number, sizeof number, "%3zu ", i + 1);
    std::string& d = described[i];
    d = number;
    if (auto game = nodes::parseGameNodeLine(lines[i])) {
      d += "game     " + utf8(game->name) + "  " + utf8(game->address) + "  user " + utf8(game->userName) + "  key " +
           log::maskSecret(game->key);
      addresses.push_back(game->address);
      lineOf.push_back(i);
    } else if (auto network = nodes::parseNetworkNodeLine(lines[i])) {
      const bool dialup = nodes::isDialupLine(*network);
      d += std::string(dialup ? "dial-up" : "S5     ") + "  " + utf8(network->name) + "  " + utf8(network->address) +
           "  user " + utf8(network->userName) + "  password " + log::maskSecret(network->password) +
           (dialup ? "" : "  port " + utf8(network->port));
      addresses.push_back(network->address);
      lineOf.push_back(i);
    } else {
      // Lines of neither kind are still listed, with their field count, so the numbering keeps
      // matching the list.
      d += "skipped  (" + std::to_string(nodes::splitFields(lines[i]).size()) + " fields)";
    }
  }
  size_t printed = 0;
  // Prints and flushes lines from printed up to end, exclusive; printed only grows, so no line is
  // printed twice and the order is kept.
  const auto printUpTo = [&](size_t end) {
    for (; printed < end; ++printed) std::printf("%s\n", described[printed].c_str());
    std::fflush(stdout);
  };
  if (probeThem) {
    // Probed several at once; each line is printed once the lines above it are.
    nodes::ProbeMany(addresses, platform::ProbeNode, [&](int k, int latency) {
      // k indexes addresses, not lines, so it goes through lineOf before its latency is appended.
      const size_t line = lineOf[static_cast<size_t>(k)];
      described[line] += "  " + nodes::latencyText(latency);
      printUpTo(line + 1);
      return true;
    });
  }
  // Prints whatever the probe left unprinted, or every line when --probe was not given.
  printUpTo(described.size());
  return 0;
}

int choose(const Args& args, Context& context) {
  bool foreign = true;
  std::vector<std::string> flags;
  if (!parseListChoice(args, {}, &foreign, &flags)) return usageError("usage: lanshu-cli choose --foreign|--domestic");
  // The game page's choice: LF-cut lines, probed several at once and weighed in line order, ties to
  // the later line.
  const auto best =
      nodes::fastestGameLine(nodes::FetchNodeList(listSource(context), foreign, context.fetch()), platform::ProbeNode);
  // A negative line means no game line was chosen; the message goes to stdout and the exit is 1,
  // without failure's stderr line.
  if (best.line < 0) {
    std::printf("%s\n", "没有可用的节点");
    return 1;
  }
  const auto& node = best.node;
  // best.line is 0-based and is shown 1-based like the nodes listing; the key is masked.
  std::printf("%s||%s||%s||%s  (line %d, %s)\n", utf8(node.name).c_str(), utf8(node.address).c_str(),
              utf8(node.userName).c_str(), log::maskSecret(node.key).c_str(), best.line + 1,
              nodes::latencyText(best.latencyMs).c_str());
  return 0;
}

}  // namespace

Command ProbeCommand() { return Command{"probe", "probe ADDR  (ICMP latency in ms, 0ms = no answer)", probe}; }

Command NodesCommand() {
  return Command{"nodes", "nodes --foreign|--domestic [--probe]  (lists the node lines by kind)", listNodes};
}

Command ChooseCommand() {
  return Command{"choose", "choose --foreign|--domestic  (the game page's automatic node choice)", choose};
}

}  // namespace lanshu::cli
