#include "games/ui/game_skin.h"

#include <QtCore/qglobal.h>

#include "widgets/png_image.h"

// The resource lives in a static library: name it so the linker keeps it.
static void initGameSkinResource() { Q_INIT_RESOURCE(games_skin); }

namespace lanshu::ui {

const GameSkin& gameSkin() {
  static const GameSkin skin = [] {
    initGameSkinResource();
    const auto load = [](const char* name) { return DecodePngResource(QStringLiteral(":/skin/games/") + name); };
    return GameSkin{load("accelerate.png"), load("accelerate_hover.png"), load("remove.png"),
                    load("remove_hover.png"), load("close.png"),      load("close_hover.png"),
                    load("no_games.png")};
  }();
  return skin;
}

}  // namespace lanshu::ui
