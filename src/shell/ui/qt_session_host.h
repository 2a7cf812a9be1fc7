#pragma once
// The sessions' strand in the window program: the UI thread's event loop. Steps posted from any
// thread reach it through the port's own locked queue, in the order they were posted (the thread
// sanitizer sees that hand-over; Qt's queue is not instrumented); timers are Qt's.
//
// Thread: create and destroy on the UI thread; post from any. A step that arrives after this
// object is gone is dropped.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

#include "session/session_host.h"
#include "widgets/qt_window_port.h"

namespace lanshu::ui {

class QtSessionHost : public QObject, public session::SessionHost {
  Q_OBJECT
 public:
  explicit QtSessionHost(QtWindowPort& port) : m_port(port) {}

  void postToUi(std::function<void()> task) override;
  void postToUiAfter(std::int64_t ms, std::function<void()> task) override;

 private:
  QtWindowPort& m_port;
  QPointer<QtSessionHost> m_self{this};
};

}  // namespace lanshu::ui
