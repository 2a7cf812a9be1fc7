// lanshu-cli proxy send TEXT: one command to the proxy tool, and whether it acknowledged.
#include <cstdio>

#include "cli/command.h"
#include "cli/commands.h"
#include "platform/paths.h"
#include "platform/proxy_tool_socket.h"
#include "proxy/proxy_channel.h"
#include "text/gbk.h"

namespace lanshu::cli {
namespace {

int runProxy(const std::vector<std::string>& args, Context& context) {
  if (args.size() != 2 || args[0] != "send") return usageError("usage: lanshu-cli proxy send TEXT");
  // The socket path is derived from the Context's temp folder.
  const auto transport = platform::MakeProxyToolSocket(platform::ProxyToolSocketPath(context.folders().tempDir));
  proxy::ProxyCommandSender sender(*transport, platform::CurrentProcessId);
  // The text is sent in GBK. Only Acknowledged gives 0; the other two outcomes fail with their own
  // line.
  switch (sender.send(text::utf8ToGbk(args[1]))) {
    case proxy::SendOutcome::Acknowledged:
      std::printf("acknowledged\n");
      return 0;
    case proxy::SendOutcome::ToolAbsent:
      return failure("no proxy tool is running for this user");
    case proxy::SendOutcome::NotAcknowledged:
      return failure("the proxy tool did not acknowledge the command");
  }
  // Reached only if send returns a value outside the three handled outcomes.
  return 1;
}

}  // namespace

Command ProxyCommand() { return Command{"proxy", "proxy send TEXT", runProxy}; }

}  // namespace lanshu::cli
