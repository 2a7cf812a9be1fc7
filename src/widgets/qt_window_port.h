#pragma once
// The WindowPort over Qt widgets. Controls are found by object name in a table filled when a
// window is added (addWindow walks the window's whole tree once); a control whose window is gone
// is no longer found and writes to it are dropped.
//
// Threads: a call on the UI thread runs at once. A write from another thread is queued to the UI
// thread (the port's own queue, which a queued call drains), so writes of one thread arrive in the
// order they were made; a message box from another thread waits for the UI thread and is ordered
// after that thread's earlier writes. Once the program ends (releaseWaiters), a message box from
// another thread no longer waits: it gets the default answer, so that the UI thread can join workers.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <deque>
#include <mutex>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "port/window_port.h"

class QWidget;

namespace lanshu::ui {

class QtWindowPort : public QObject, public port::WindowPort {
  Q_OBJECT
 public:
  // Create on the UI thread.
  explicit QtWindowPort(QObject* parent = nullptr);

  // Registers `root` (under its own object name) and every descendant object with a name.
  // A later control of the same name replaces the earlier one. UI thread only.
  void addWindow(QObject* root);
  void addControl(QObject* control);
  // The registered object, or nullptr. For the ui layer's wiring (connecting signals, owning a
  // widget); the logic never reads a widget back. UI thread only.
  QObject* find(const std::string& name) const;

  // Message boxes from other threads stop waiting for the UI thread (those waiting now included)
  // and give the default answer. Call before joining the workers at the end. Any thread.
  void releaseWaiters();

  void setText(const std::string& control, const std::string& text) override;
  void setVisible(const std::string& control, bool visible) override;
  void setEnabled(const std::string& control, bool enabled) override;
  void setChecked(const std::string& control, bool checked) override;
  void setPicture(const std::string& control, const std::string& picture) override;
  void setPage(const std::string& control, int page) override;
  void setPosition(const std::string& control, int x, int y) override;
  void setAnimating(const std::string& control, bool running) override;
  void setTextColour(const std::string& control, std::uint32_t rgb) override;
  void setWidth(const std::string& control, int width) override;
  void setPictureBytes(const std::string& control, const std::string& bytes) override;
  void setTimerInterval(const std::string& control, int ms) override;
  void setSeries(const std::string& control, const std::vector<int>& points) override;
  // How encoded pictures are shown (the games area decodes every kind of icon the back end
  // serves); without one, Qt's own decoders are used. Runs on the UI thread.
  void setPictureBytesHandler(std::function<void(const std::string& control, const std::string& bytes)> handler) {
    m_pictureBytes = std::move(handler);
  }

  port::MessageAnswer messageBox(const std::string& text, const std::string& title,
                                port::MessageButtons buttons = port::MessageButtons::Ok) override;
  void postTask(std::function<void()> task) override;

 private:
  Q_INVOKABLE void runQueuedTasks();
  bool onUiThread() const;
  template <typename F>
  void post(F&& f);
  template <typename R, typename F>
  R ask(F&& f);
  QWidget* widget(const std::string& name) const;

  std::map<std::string, QPointer<QObject>> m_controls;  // touched on the UI thread only
  std::function<void(const std::string&, const std::string&)> m_pictureBytes;
  std::atomic<bool> m_released{false};
  std::mutex m_tasksMutex;
  std::deque<std::function<void()>> m_tasks;  // calls from other threads, in order
};

// Shows a modal message box now (UI thread): an empty title is shown as "信息：".
port::MessageAnswer ShowMessageBox(const std::string& text, const std::string& title, port::MessageButtons buttons);

// A tool tip showing `text` as the plain text it is (a text that Qt would take for markup is
// escaped).
QString PlainToolTip(const QString& text);

}  // namespace lanshu::ui
