#pragma once
// The canvas 画板_游戏列表 (488 x 292): carries out the drawing operations of the list model on
// its back buffer (画板_临时, an image that is never shown) and shows the back buffer whole at
// each copy, so the user never sees a half-drawn list. Mouse and wheel go to the model.
//
// Thread: the UI thread.

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <memory>
#include <optional>

#include "games/game_list_canvas.h"

namespace lanshu::ui {

class GameListWidget : public QWidget {
  Q_OBJECT
 public:
  // `hooks.draw` is set by the widget itself.
  GameListWidget(games::Catalogue& catalogue, games::GameListHooks hooks, QWidget* parent = nullptr);

  games::GameListCanvas& model() { return *m_model; }
  // What the user sees now (the last copy of the back buffer).
  const QImage& visibleImage() const { return m_front; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void carryOut(const games::DrawOp& op);
  QWidget* noGamesBox();

  std::unique_ptr<games::GameListCanvas> m_model;
  QImage m_back;   // 画板_临时
  std::optional<QPainter> m_painter;  // open on m_back between the first drawing and the copy
  QImage m_front;  // what 画板_游戏列表 shows
  QWidget* m_noGames = nullptr;
  int m_wheelRest = 0;
};

}  // namespace lanshu::ui
