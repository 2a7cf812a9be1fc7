// lanshu-cli probe: the latency probe from a terminal.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "nodes/latency.h"
#include "platform/icmp_probe.h"
#include "text/gbk.h"

namespace lanshu::cli {
namespace {

int probe(const std::vector<std::string>& args) {
  if (args.size() != 1) return usageError("usage: lanshu-cli probe ADDR");
  const std::string address = text::utf8ToGbk(args[0]);
  if (!platform::resolveIpv4(address)) return failure("cannot resolve '" + args[0] + "'");
  const int ms = platform::ProbeNode(address);
  std::printf("%s\n", nodes::latencyText(ms).c_str());
  if (ms == 0) return failure("no echo reply from " + args[0] + " in three attempts of 300 ms");
  return 0;
}

const CommandRegistration probeCommand({"probe", "probe ADDR  (ICMP latency in ms, 0ms = no answer)", probe});

}  // namespace
}  // namespace lanshu::cli
