#pragma once
// The pictures of the game list and the add-game window, carried in the program as PNG
// (data/skin/games, made by its script) and decoded once with libpng.

#include <QImage>

namespace lanshu::ui {

struct GameSkin {
  QImage accelerate, accelerateHover;  // 92 x 30
  QImage remove, removeHover;          // 11 x 10
  QImage close, closeHover;            // 25 x 25
  QImage noGames;                      // 430 x 270
};

// Thread: the UI thread.
const GameSkin& gameSkin();

}  // namespace lanshu::ui
