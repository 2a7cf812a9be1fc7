/*
 * Stores each game's executable path in section STRAT under the game's key. A game is started by
 * reading that path back, with the not-set text as the default.
 */
#include "games/game_path.h"

#include "base/log.h"
#include "text/gbk.h"

namespace lanshu::games {
namespace {
const std::string kSection = "STRAT";
}

std::string pathNotSetText() { return text::gbk("未设置游戏路径"); }

void SetGamePath(const GamePathHooks& hooks, const std::string& gameKey, const std::optional<std::string>& chosenPath) {
  if (!chosenPath) return;
  if (!hooks.settings->write(kSection, gameKey, *chosenPath)) {
    log::warning("games", "the path of game " + gameKey + " could not be saved");
  }
}

StartGameResult StartGame(const GamePathHooks& hooks, const std::string& gameKey) {
  const std::string notSet = pathNotSetText();
  const std::string path = hooks.settings->read(kSection, gameKey, notSet);
  // A missing key reads back as the not-set text, so a stored value equal to that text also counts
  // as no path.
  if (path == notSet) {
    if (hooks.window) hooks.window->messageBox(text::gbk("您还未设置该游戏的路径，请点击下方的设置游戏路径"), "");
    return StartGameResult::NoPath;
  }
  if (hooks.launch && hooks.launch(path)) return StartGameResult::Started;
  log::warning("games", "game " + gameKey + " could not be started from " + text::gbkToUtf8(path));
  return StartGameResult::NotStarted;
}

}  // namespace lanshu::games
