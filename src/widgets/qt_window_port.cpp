/*
 * Gives the back end thread-independent access to Qt controls, looked up by object name in a map
 * that addWindow fills. Each setter posts a task: on the UI thread it runs at once, and from other
 * threads it joins a locked queue that runQueuedTasks drains on the UI thread. messageBox goes
 * through ask, which posts the same way and then blocks the calling thread until the UI thread
 * answers or releaseWaiters is called. GBK text from the back end is converted to UTF-8 before it
 * reaches Qt.
 */
#include "widgets/qt_window_port.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "widgets/latency_graph.h"
#include "widgets/skin_widgets.h"
#include "text/gbk.h"

namespace lanshu::ui {
namespace {

QString toQt(const std::string& gbk) { return QString::fromStdString(text::gbkToUtf8(gbk)); }

}  // namespace

QtWindowPort::QtWindowPort(QObject* parent) : QObject(parent) {}

// Compares against the thread this object lives on, not the application's thread.
bool QtWindowPort::onUiThread() const { return QThread::currentThread() == thread(); }

// Calls from other threads go into our own queue, under our own lock, and the UI thread is only
// woken (by name: Qt carries no data of ours). One queue for writes and message boxes keeps each thread's
// calls in the order it made them, and the lock is the hand-off the sanitizers can see.
template <typename F>
void QtWindowPort::post(F&& f) {
  // A call made on the UI thread runs immediately. It does not wait behind tasks that other
  // threads have already queued.
  if (onUiThread()) {
    f();
    return;
  }
  {
    std::lock_guard lock(m_tasksMutex);
    m_tasks.emplace_back(std::forward<F>(f));
  }
  // runQueuedTasks is named as a string here, so it must stay a slot or invokable, and keep this
  // exact name.
  QMetaObject::invokeMethod(this, "runQueuedTasks", Qt::QueuedConnection);
}

// One run drains the whole queue. The wake-ups that the later posts queued then find the queue
// empty and return at once.
void QtWindowPort::runQueuedTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(m_tasksMutex);
      if (m_tasks.empty()) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    // The task runs outside the lock, so it may post again. Such a task is appended and run in
    // this same loop.
    task();
  }
}

template <typename R, typename F>
R QtWindowPort::ask(F&& f) {
  // On the UI thread the function is called directly. Waiting here would block the only thread
  // that could answer.
  if (onUiThread()) return f();
  // The answer is shared: a waiter released at the end may leave before the UI thread answers.
  struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    R value{};
  };
  // The shared_ptr keeps the answer alive for the queued task even after a released waiter has
  // returned.
  auto answer = std::make_shared<Answer>();
  post([answer, f = std::forward<F>(f)] {
    R value = f();
    std::lock_guard lock(answer->mutex);
    answer->value = std::move(value);
    answer->done = true;
    answer->ready.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  while (!answer->done) {
    // The wait wakes every 20 ms to check m_released. Once releaseWaiters has run, every later ask
    // from another thread returns R{} without waiting, because no shown code clears the flag.
    if (m_released.load()) return R{};
    answer->ready.wait_for(lock, std::chrono::milliseconds(20));
  }
  return answer->value;
}

void QtWindowPort::releaseWaiters() { m_released.store(true); }

void QtWindowPort::postTask(std::function<void()> task) { post(std::move(task)); }

void QtWindowPort::addControl(QObject* control) {
  // Controls with no object name are skipped. A later control with the same name replaces the
  // earlier one in the map.
  if (control && !control->objectName().isEmpty()) m_controls[control->objectName().toStdString()] = control;
}

void QtWindowPort::addWindow(QObject* root) {
  addControl(root);
  for (QObject* child : root->findChildren<QObject*>()) addControl(child);
}

QObject* QtWindowPort::find(const std::string& name) const {
  const auto it = m_controls.find(name);
  return it == m_controls.end() ? nullptr : it->second.data();
}

QWidget* QtWindowPort::widget(const std::string& name) const { return qobject_cast<QWidget*>(find(name)); }

void QtWindowPort::setText(const std::string& control, const std::string& text) {
  // control and text are captured by value, because the caller's strings may be gone before the UI
  // thread runs the task.
  post([this, control, text] {
    QObject* o = find(control);
    const QString t = toQt(text);
    // Texts come from the back end (node names, captions, errors): they are shown as the plain
    // text they are, never read as markup that could load pictures or links.
    if (auto* label = qobject_cast<QLabel*>(o)) {
      label->setTextFormat(Qt::PlainText);
      label->setText(t);
    } else if (auto* button = qobject_cast<QAbstractButton*>(o)) {
      button->setText(t);
    } else if (auto* edit = qobject_cast<QLineEdit*>(o)) {
      edit->setText(t);
    } else if (auto* tray = qobject_cast<QSystemTrayIcon*>(o)) {
      tray->setToolTip(PlainToolTip(t));
    } else if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) {
      w->setWindowTitle(t);
    }
  });
}

QString PlainToolTip(const QString& text) {
  // A tool tip that looks like markup is drawn as markup: such a text goes escaped.
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

void QtWindowPort::setVisible(const std::string& control, bool visible) {
  post([this, control, visible] {
    if (QWidget* w = widget(control)) w->setVisible(visible);
  });
}

void QtWindowPort::setEnabled(const std::string& control, bool enabled) {
  post([this, control, enabled] {
    if (QWidget* w = widget(control)) w->setEnabled(enabled);
  });
}

void QtWindowPort::setChecked(const std::string& control, bool checked) {
  post([this, control, checked] {
    if (auto* b = qobject_cast<QAbstractButton*>(find(control))) b->setChecked(checked);
  });
}

void QtWindowPort::setPicture(const std::string& control, const std::string& picture) {
  post([this, control, picture] {
    QObject* o = find(control);
    const QString p = QString::fromStdString(picture);
    if (auto* b = qobject_cast<ImageButton*>(o)) b->setFaces(p);
    else if (auto* box = qobject_cast<PictureBox*>(o)) box->setPicture(p);
    else if (auto* panel = qobject_cast<Panel*>(o)) panel->setPicture(p);
  });
}

void QtWindowPort::setPage(const std::string& control, int page) {
  post([this, control, page] {
    if (auto* tabs = qobject_cast<QTabWidget*>(find(control))) tabs->setCurrentIndex(page);
  });
}

void QtWindowPort::setPosition(const std::string& control, int x, int y) {
  post([this, control, x, y] {
    if (QWidget* w = widget(control)) w->move(x, y);
  });
}

void QtWindowPort::setAnimating(const std::string& control, bool running) {
  post([this, control, running] {
    if (auto* box = qobject_cast<PictureBox*>(find(control))) box->setAnimating(running);
  });
}

void QtWindowPort::setTextColour(const std::string& control, std::uint32_t rgb) {
  post([this, control, rgb] {
    if (QWidget* w = widget(control)) {
      QPalette pal = w->palette();
      // rgb is 0xRRGGBB; for example 0x3366CC gives red 51, green 102 and blue 204. The top byte
      // is ignored.
      const QColor colour(static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                          static_cast<int>(rgb & 0xff));
      pal.setColor(QPalette::WindowText, colour);
      pal.setColor(QPalette::Text, colour);
      w->setPalette(pal);
    }
  });
}

void QtWindowPort::setSeries(const std::string& control, const std::vector<int>& points) {
  post([this, control, points] {
    if (auto* graph = qobject_cast<LatencyGraph*>(find(control))) graph->setSamples(points);
  });
}

void QtWindowPort::setWidth(const std::string& control, int width) {
  post([this, control, width] {
    if (QWidget* w = widget(control)) w->resize(width, w->height());
  });
}

void QtWindowPort::setPictureBytes(const std::string& control, const std::string& bytes) {
  post([this, control, bytes] {
    // When the m_pictureBytes handler is set, it takes every picture, and the PictureBox fallback
    // below is not used.
    if (m_pictureBytes) {
      m_pictureBytes(control, bytes);
    } else if (auto* box = qobject_cast<PictureBox*>(find(control))) {
      QPixmap pixmap;
      // If the bytes fail to load, the pixmap stays null, and that null pixmap is still handed to
      // the box.
      pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
      box->setPicture(pixmap);
    }
  });
}

void QtWindowPort::setTimerInterval(const std::string& control, int ms) {
  post([this, control, ms] {
    if (auto* timer = qobject_cast<QTimer*>(find(control))) {
      // A positive interval starts or restarts the timer; zero or a negative value stops it.
      if (ms > 0) {
        timer->start(ms);
      } else {
        timer->stop();
      }
    }
  });
}

port::MessageAnswer QtWindowPort::messageBox(const std::string& text, const std::string& title,
                                            port::MessageButtons buttons) {
  return ask<port::MessageAnswer>([text, title, buttons] { return ShowMessageBox(text, title, buttons); });
}

port::MessageAnswer ShowMessageBox(const std::string& text, const std::string& title, port::MessageButtons buttons) {
  // An empty title gets a fixed Chinese caption. The buttons below get Chinese labels in the same
  // way.
  const QString t = title.empty() ? QStringLiteral("信息：") : toQt(title);
  QMessageBox box(QMessageBox::NoIcon, t, toQt(text),
                  buttons == port::MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setText(QStringLiteral("确定"));
  if (QAbstractButton* yes = box.button(QMessageBox::Yes)) yes->setText(QStringLiteral("是"));
  if (QAbstractButton* no = box.button(QMessageBox::No)) no->setText(QStringLiteral("否"));
  const int answer = box.exec();
  // An Ok box always reports Ok, whatever way it was closed. A YesNo box reports Yes only for the
  // Yes button, and any other close reports No.
  if (buttons == port::MessageButtons::Ok) return port::MessageAnswer::Ok;
  return answer == QMessageBox::Yes ? port::MessageAnswer::Yes : port::MessageAnswer::No;
}

}  // namespace lanshu::ui
