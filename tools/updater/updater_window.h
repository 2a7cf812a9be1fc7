#pragma once
// The updater's window: the update log, the step in progress, a progress bar and the outcome.
// The job runs on one worker thread ("update"), joined when the window goes; the worker only
// posts to the window, in order, and never touches a widget.

#include <QWidget>

#include <atomic>
#include <thread>

#include "updater_job.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace lanshu::release {

class UpdaterWindow final : public QWidget {
  Q_OBJECT
 public:
  // `autoClose`: end the program with the outcome's exit code instead of waiting for the user
  // (scripted updates and tests).
  UpdaterWindow(UpdaterJob job, bool autoClose);
  ~UpdaterWindow() override;

  void start();

 private:
  void post(std::function<void()> onUi);
  void onFinished(Outcome outcome, const QString& detail);
  void end(int code);

  UpdaterJob m_job;
  bool m_autoClose = false;
  int m_exitCode = 1;
  std::atomic<bool> m_cancel{false};
  std::thread m_worker;
  QPlainTextEdit* m_log = nullptr;
  QLabel* m_status = nullptr;
  QProgressBar* m_progress = nullptr;
  QPushButton* m_button = nullptr;
};

}  // namespace lanshu::release
