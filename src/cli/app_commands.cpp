// lanshu-cli paths | settings get SECTION KEY [DEFAULT] | settings set SECTION KEY VALUE
#include <cstdio>

#include "cli/command.h"
#include "cli/commands.h"
#include "config/settings.h"
#include "platform/paths.h"
#include "text/gbk.h"

namespace lanshu::cli {
namespace {

// Takes no arguments. It prints the four folders from the context as "label path" lines and exits
// with 0.
int runPaths(const std::vector<std::string>& args, Context& context) {
  if (!args.empty()) return usageError("usage: lanshu-cli paths");
  const platform::Paths& p = context.folders();
  std::printf("config %s\nstate %s\ntemp %s\nrun %s\n", p.configDir.c_str(), p.stateDir.c_str(), p.tempDir.c_str(),
              p.runDir.c_str());
  return 0;
}

int runSettings(const std::vector<std::string>& args, Context& context) {
  const std::string usage = "usage: lanshu-cli settings get SECTION KEY [DEFAULT] | settings set SECTION KEY VALUE";
  if (args.empty()) return usageError(usage);
  // The terminal speaks UTF-8; the settings file holds GBK.
  std::vector<std::string> gbkArgs;
  // Converts every word after the verb, so gbkArgs[0] is SECTION. For "get Net Port 80" it holds
  // Net, Port and 80, and its size of 3 makes 80 the default.
  for (std::size_t i = 1; i < args.size(); ++i) gbkArgs.push_back(text::utf8ToGbk(args[i]));
  if (args[0] == "get" && (gbkArgs.size() == 2 || gbkArgs.size() == 3)) {
    const std::string value = context.settings().read(gbkArgs[0], gbkArgs[1], gbkArgs.size() == 3 ? gbkArgs[2] : "");
    std::printf("%s\n", text::gbkToUtf8(value).c_str());
    return 0;
  }
  if (args[0] == "set" && gbkArgs.size() == 3) {
    if (!context.settings().write(gbkArgs[0], gbkArgs[1], gbkArgs[2])) {
      // The message is built from the UTF-8 words (args[1] is the section, args[2] the key), not
      // the GBK copies, because it is printed on the terminal.
      return failure("could not write [" + args[1] + "] " + args[2] + " (see the log)");
    }
    return 0;
  }
  // Reached for any other verb or word count, for example "set A B" with no value.
  return usageError(usage);
}

}  // namespace

Command PathsCommand() { return Command{"paths", "paths", runPaths}; }

Command SettingsCommand() {
  return Command{"settings", "settings get SECTION KEY [DEFAULT] | settings set SECTION KEY VALUE", runSettings};
}

}  // namespace lanshu::cli
