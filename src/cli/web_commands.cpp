// lanshu-cli web commands: "get URL" writes the body bytes to stdout and nothing else, or says on
// stderr what failed and exits 1; "online" exits 0 when the connectivity test passes (1 otherwise).
#include <cstdio>

#include "cli/checked_get.h"
#include "cli/command.h"
#include "cli/commands.h"
#include "platform/http_transport.h"
#include "web/has_internet.h"

namespace lanshu::cli {
namespace {

int runGet(const std::vector<std::string>& args, Context& context) {
  if (args.size() != 1) return usageError("usage: get URL");
  const auto got = CheckedGet(context.http(), args[0]);
  if (!got) return failure("get " + args[0] + ": " + got.error().detail);
  const std::string& body = got.value();
  if (!body.empty() && std::fwrite(body.data(), 1, body.size(), stdout) != body.size()) return failure("write failed");
  return std::fflush(stdout) == 0 ? 0 : failure("write failed");
}

int runOnline(const Args& args, Context& context) {
  if (!args.empty()) return usageError("usage: online");
  return web::HasInternetAt(context.http(), context.service().testPage) ? 0 : 1;
}

}  // namespace

Command GetCommand() { return Command{"get", "get URL", runGet}; }

Command OnlineCommand() { return Command{"online", "online", runOnline}; }

}  // namespace lanshu::cli
