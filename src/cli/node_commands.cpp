// lanshu-cli probe / nodes / choose: the node lists, the latency probe and the automatic choice
// from a terminal. Keys and passwords of the lists are shown masked.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "cli/command.h"
#include "nodes/game_node_choice.h"
#include "nodes/latency.h"
#include "nodes/node_line.h"
#include "nodes/node_list.h"
#include "platform/http_transport.h"
#include "platform/icmp_probe.h"
#include "text/gbk.h"

namespace lanshu::cli {
namespace {

std::string utf8(const std::string& gbk) { return text::gbkToUtf8(gbk); }

// Parses "--foreign" / "--domestic" (exactly one) and the optional flags named in `extra`.
bool parseListChoice(const std::vector<std::string>& args, const std::vector<std::string>& extra, bool* foreign,
                     std::vector<std::string>* flags) {
  int lists = 0;
  for (const auto& a : args) {
    if (a == "--foreign" || a == "--domestic") {
      *foreign = a == "--foreign";
      ++lists;
    } else if (std::find(extra.begin(), extra.end(), a) != extra.end()) {
      flags->push_back(a);
    } else {
      return false;
    }
  }
  return lists == 1;
}

int probe(const std::vector<std::string>& args) {
  if (args.size() != 1) return usageError("usage: lanshu-cli probe ADDR");
  const std::string address = text::utf8ToGbk(args[0]);
  if (!platform::resolveIpv4(address)) {
    std::printf("%s\n", nodes::latencyText(0).c_str());
    return failure("cannot resolve '" + args[0] + "'");
  }
  const int ms = platform::ProbeNode(address);
  std::printf("%s\n", nodes::latencyText(ms).c_str());
  if (ms == 0) return failure("no echo reply from " + args[0] + " in three attempts of 300 ms");
  return 0;
}

std::string latencyColumn(bool probeThem, const std::string& address) {
  if (!probeThem) return "";
  return "  " + nodes::latencyText(platform::ProbeNode(address));
}

nodes::NodeListSource listSource(const Context& context) {
  return {context.service().backEndHost, context.service().nodeListKey};
}

int listNodes(const Args& args, Context& context) {
  bool foreign = true;
  std::vector<std::string> flags;
  if (!parseListChoice(args, {"--probe"}, &foreign, &flags)) {
    return usageError("usage: lanshu-cli nodes --foreign|--domestic [--probe]");
  }
  const bool probeThem = !flags.empty();
  platform::InstallHttpTransport();
  const std::string list = nodes::FetchNodeList(listSource(context), foreign);
  if (list.empty()) return failure("the node list is empty or could not be fetched");
  // The node windows' reading: lines end in CR LF, four fields a game node, five a network node.
  const auto lines = nodes::cutLinesAtCrLf(list);
  std::printf("%zu lines (cut at CR LF, as the node windows read them)\n", lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto game = nodes::parseGameNodeLine(lines[i])) {
      std::printf("%3zu game     %s  %s  user %s  key %s%s\n", i + 1, utf8(game->name).c_str(),
                  utf8(game->address).c_str(), utf8(game->userName).c_str(), log::maskSecret(game->key).c_str(),
                  latencyColumn(probeThem, game->address).c_str());
    } else if (auto network = nodes::parseNetworkNodeLine(lines[i])) {
      const bool dialup = nodes::isDialupLine(*network);
      std::printf("%3zu %s  %s  %s  user %s  password %s%s%s\n", i + 1, dialup ? "dial-up" : "S5     ",
                  utf8(network->name).c_str(), utf8(network->address).c_str(), utf8(network->userName).c_str(),
                  log::maskSecret(network->password).c_str(), dialup ? "" : ("  port " + utf8(network->port)).c_str(),
                  latencyColumn(probeThem, network->address).c_str());
    } else {
      std::printf("%3zu skipped  (%zu fields)\n", i + 1, nodes::splitFields(lines[i]).size());
    }
  }
  return 0;
}

int choose(const Args& args, Context& context) {
  bool foreign = true;
  std::vector<std::string> flags;
  if (!parseListChoice(args, {}, &foreign, &flags)) return usageError("usage: lanshu-cli choose --foreign|--domestic");
  platform::InstallHttpTransport();
  // The game page's choice: LF-cut lines, probed one after another, ties to the later line.
  const auto best = nodes::fastestGameLine(nodes::FetchNodeList(listSource(context), foreign), platform::ProbeNode);
  if (best.line < 0) {
    std::printf("%s\n", "没有可用的节点");
    return 1;
  }
  const auto& node = best.node;
  std::printf("%s||%s||%s||%s  (line %d, %s)\n", utf8(node.name).c_str(), utf8(node.address).c_str(),
              utf8(node.userName).c_str(), log::maskSecret(node.key).c_str(), best.line + 1,
              nodes::latencyText(best.latencyMs).c_str());
  return 0;
}

const CommandRegistration probeCommand({"probe", "probe ADDR  (ICMP latency in ms, 0ms = no answer)", probe});
const CommandRegistration nodesCommand({"nodes", "nodes --foreign|--domestic [--probe]  (lists the node lines by kind)",
                                        listNodes});
const CommandRegistration chooseCommand({"choose",
                                         "choose --foreign|--domestic  (the game page's automatic node choice)",
                                         choose});

}  // namespace
}  // namespace lanshu::cli
