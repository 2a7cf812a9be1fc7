/*
 * Finds the named control through the port. If it is a button, its clicked signal is connected to
 * the handler for as long as context lives. An empty handler is skipped when the button is
 * clicked.
 */
#include "widgets/on_click.h"

#include <QAbstractButton>

#include "base/log.h"
#include "widgets/qt_window_port.h"

namespace lanshu::ui {

bool OnClick(QtWindowPort& port, const std::string& control, QObject* context, std::function<void()> handler) {
  auto* button = qobject_cast<QAbstractButton*>(port.find(control));
  if (button == nullptr) {
    log::error("ui", "no button to wire: " + control);
    return false;
  }
  QObject::connect(button, &QAbstractButton::clicked, context, [handler = std::move(handler)] {
    if (handler) handler();
  });
  return true;
}

}  // namespace lanshu::ui
