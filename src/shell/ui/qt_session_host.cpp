/*
 * Runs session steps on the UI thread through the window port's task queue. A QPointer guard makes
 * any step that arrives after this host is destroyed do nothing.
 */
#include "shell/ui/qt_session_host.h"

#include <QTimer>
#include <climits>

namespace lanshu::ui {

void QtSessionHost::postToUi(std::function<void()> task) {
  m_port.postTask([self = m_self, task = std::move(task)] {
    if (self) task();
  });
}

void QtSessionHost::postToUiAfter(std::int64_t ms, std::function<void()> task) {
  m_port.postTask([self = m_self, ms, task = std::move(task)]() mutable {
    if (!self) return;
    // A Qt timer counts in int milliseconds: a longer wait goes in steps.
    if (ms > INT_MAX) {
      // Waits INT_MAX ms, then reposts the remainder; for example, INT_MAX+5 ms becomes INT_MAX
      // followed by 5.
      QTimer::singleShot(INT_MAX, self.data(), [self, rest = ms - INT_MAX, task = std::move(task)]() mutable {
        if (self) self->postToUiAfter(rest, std::move(task));
      });
      return;
    }
    // A negative wait is clamped to zero.
    QTimer::singleShot(static_cast<int>(ms < 0 ? 0 : ms), self.data(), std::move(task));
  });
}

}  // namespace lanshu::ui
