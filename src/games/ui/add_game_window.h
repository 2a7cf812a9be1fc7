#pragma once
// The add-game window (617 x 370, borderless, modal): every game of the catalogue by name, a
// search box that filters the list keystroke by keystroke, a click that adds the game to MyGames
// (or just closes when it is listed already), and a close button.
//
// Thread: the UI thread.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <vector>

#include "games/add_game_list.h"
#include "games/catalogue.h"

class QLineEdit;
class QListWidget;
class QModelIndex;

namespace lanshu::ui {

struct AddGameHooks {
  std::function<void(const std::vector<std::int32_t>&)> saveMyGames;
  // The drop shadow of the window (RGB(50, 50, 50), size 1); nothing when not given.
  std::function<void(QWidget* window)> attachShadow;
};

class AddGameWindow : public QDialog {
  Q_OBJECT
 public:
  // `myGames` is the list that a click appends to (and that is then saved).
  AddGameWindow(const games::Catalogue& catalogue, std::vector<std::int32_t>& myGames, AddGameHooks hooks,
                QWidget* owner = nullptr);

  QLineEdit* searchBox() const { return m_search; }
  QListWidget* list() const { return m_list; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void fill();
  void clicked();

  const games::Catalogue& m_catalogue;
  std::vector<std::int32_t>& m_myGames;
  AddGameHooks m_hooks;
  QLineEdit* m_search = nullptr;
  QListWidget* m_list = nullptr;
  std::vector<games::GameRow> m_rows;  // what m_list shows, row for row
  QPoint m_dragFrom;
  bool m_dragging = false;
};

}  // namespace lanshu::ui
