// lanshu-cli games [URL] | games my | games launch ID
//   games:        the back end's game catalogue (or the one at URL), one game a line, with its icon
//   games my:     the user's own games from the settings file
//   games launch: starts the stored executable of game ID, as the success page's button does
#include <cstdio>

#include "cli/command.h"
#include "cli/commands.h"
#include "config/service_config.h"
#include "config/settings.h"
#include "games/catalogue.h"
#include "games/game_path.h"
#include "platform/http_transport.h"
#include "platform/launcher.h"
#include "text/gbk.h"
#include "text/leading_integer.h"
#include "web/http_get.h"

namespace lanshu::cli {
namespace {

int runGames(const Args& args, Context& context) {
  const std::string usage = "usage: lanshu-cli games [URL] | games my | games launch ID";
  if (args.size() == 1 && args[0] == "my") {
    for (std::int32_t id : config::LoadMyGames(context.settings())) std::printf("%d\n", id);
    return 0;
  }
  if (args.size() == 2 && args[0] == "launch") {
    games::GamePathHooks hooks;
    hooks.settings = &context.settings();
    hooks.launch = platform::LaunchProgram;
    switch (games::StartGame(hooks, text::utf8ToGbk(args[1]))) {
      case games::StartGameResult::Started:
        return 0;
      case games::StartGameResult::NoPath:
        return failure("no path is set for game " + args[1]);
      case games::StartGameResult::NotStarted:
        return failure("game " + args[1] + " could not be started (see the log)");
    }
    return 1;
  }
  if (args.size() > 1 || (args.size() == 1 && args[0].rfind("http", 0) != 0)) return usageError(usage);
  const std::string url = args.empty() ? config::BackEndBase(context.service()) + "/m/gamelist.txt" : args[0];
  games::Catalogue catalogue(
      [&context](const std::string& icon) {
        return web::HttpGetWithin(context.http(), icon,
                                  web::HttpGetLimits{games::kIconDeadlineMs, games::kMaxIconBodyBytes});
      },
      [](std::string_view) { return nullptr; });
  catalogue.setCatalogueText(text::upToFirstZero(web::HttpGet(context.http(), url)));
  if (catalogue.ParseCatalogue() != games::CatalogueStatus::Ok) {
    return failure(text::gbkToUtf8(games::catalogueErrorMessage()) + " (" + url + ")");
  }
  for (const games::CatalogueRecord& r : catalogue.records()) {
    const std::size_t iconBytes = catalogue.GameIconBytes(r.id).size();
    std::printf("%s\t%s\t%s\ticon %zu bytes\n", r.id.c_str(), text::gbkToUtf8(r.name).c_str(),
                text::LeadingInteger(r.region) == 0 ? "china" : "abroad", iconBytes);
  }
  return 0;
}

}  // namespace

Command GamesCommand() { return Command{"games", "games [URL] | games my | games launch ID", runGames}; }

}  // namespace lanshu::cli
