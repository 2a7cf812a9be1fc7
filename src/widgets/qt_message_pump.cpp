/*
 * Answers whether the caller is on the Qt application's thread, and runs one round of
 * processEvents.
 */
#include "widgets/qt_message_pump.h"

#include <QCoreApplication>
#include <QThread>

namespace lanshu::ui {

bool QtMessagePump::isUiThread() const {
  // With no application object, no thread counts as the UI thread.
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void QtMessagePump::pumpOnce() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace lanshu::ui
