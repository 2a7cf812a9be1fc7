/*
 * Shows a run of RunUpdaterJob in a Qt window. start launches the worker thread with callbacks
 * that turn text into QString and queue each change to the UI thread through post; onFinished
 * joins the worker, shows the outcome and sets the exit code; end quits the event loop with that
 * code. The single button cancels while the worker runs and closes afterwards, and the destructor
 * sets the cancel flag and joins, so the worker never outlives m_job or m_cancel.
 */
#include "updater_window.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "base/log.h"

namespace lanshu::release {
namespace {

// The size is passed explicitly, so no strlen is done and embedded zero bytes are kept.
QString u8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

UpdaterWindow::UpdaterWindow(UpdaterJob job, bool autoClose) : m_job(std::move(job)), m_autoClose(autoClose) {
  setObjectName("更新程序");
  setWindowTitle(QString::fromUtf8("岚枢网游加速器 - 更新程序"));
  resize(460, 360);
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QString::fromUtf8("更新日志"), this);
  m_log = new QPlainTextEdit(this);
  m_log->setObjectName("更新日志");
  m_log->setReadOnly(true);
  m_status = new QLabel(this);
  m_status->setObjectName("更新状态");
  m_status->setWordWrap(true);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName("下载进度");
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_button = new QPushButton(QString::fromUtf8("取消"), this);
  m_button->setObjectName("更新按钮");
  layout->addWidget(heading);
  layout->addWidget(m_log, 1);
  layout->addWidget(m_status);
  layout->addWidget(m_progress);
  layout->addWidget(m_button, 0, Qt::AlignRight);
  // While the worker is unjoined, the first click only sets the cancel flag and disables the
  // button; onFinished joins the worker and re-enables it as "close", and from then on a click
  // ends with m_exitCode.
  connect(m_button, &QPushButton::clicked, this, [this] {
    if (m_worker.joinable() && !m_cancel) {
      m_cancel = true;
      m_button->setEnabled(false);
      return;
    }
    end(m_exitCode);
  });
}

UpdaterWindow::~UpdaterWindow() {
  // Cancel is set before the join so a running download stops early instead of holding up
  // destruction.
  m_cancel = true;
  if (m_worker.joinable()) m_worker.join();
}

void UpdaterWindow::post(std::function<void()> onUi) {
  // Queued to the window: dropped if the window is gone (it joins the worker first anyway).
  QMetaObject::invokeMethod(this, std::move(onUi), Qt::QueuedConnection);
}

void UpdaterWindow::start() {
  UpdaterEvents events;
  // Text is converted on the worker thread and captured by value, so the queued call never refers
  // to the worker's string.
  events.updateLog = [this](const std::string& text) { post([this, t = u8(text)] { m_log->setPlainText(t); }); };
  events.status = [this](const std::string& text) { post([this, t = u8(text)] { m_status->setText(t); }); };
  events.progress = [this](std::int64_t done, std::int64_t total) {
    post([this, done, total] {
      if (total > 0) {
        // Units of 1000 match the worker's per-mille throttling: done 3000 of 12000 shows 250.
        m_progress->setRange(0, 1000);
        m_progress->setValue(static_cast<int>(done * 1000 / total));
      } else {
        m_progress->setRange(0, 0);  // size unknown: busy bar
      }
    });
  };
  events.finished = [this](Outcome outcome, const std::string& detail) {
    post([this, outcome, d = u8(detail)] { onFinished(outcome, d); });
  };
  // `events` is copied into the thread; m_cancel goes by reference so the button and destructor
  // reach the running job.
  m_worker = std::thread([this, events] { RunUpdaterJob(m_job, events, m_cancel); });
}

void UpdaterWindow::onFinished(Outcome outcome, const QString& detail) {
  // RunUpdaterJob calls `finished` as its last step, so this join only waits for it to return;
  // afterwards joinable() is false and the button closes.
  if (m_worker.joinable()) m_worker.join();
  // Indexed by the enumerator order of Outcome; a new outcome must be added here in the same
  // position.
  static const char* const names[] = {"installed", "refused", "failed", "install folder not writable", "cancelled"};
  const std::string line = std::string(names[static_cast<int>(outcome)]) + ": " + detail.toStdString();
  if (outcome == Outcome::Installed) {
    log::info("updater", line);
  } else {
    log::error("updater", line);
  }
  if (m_autoClose) std::fprintf(stderr, "lanshu-updater: %s\n", line.c_str());
  m_button->setEnabled(true);
  m_button->setText(QString::fromUtf8("关闭"));
  QPalette red = m_status->palette();
  red.setColor(QPalette::WindowText, QColor(0xe0, 0x43, 0x35));
  switch (outcome) {
    case Outcome::Installed:
      m_progress->setRange(0, 1000);
      m_progress->setValue(1000);
      m_status->setText(QString::fromUtf8("新版本已安装，正在启动新版本。"));
      m_exitCode = 0;
      // Waits 1.5 s before ending with 0 unless autoClose; the return keeps m_exitCode at 0.
      QTimer::singleShot(m_autoClose ? 0 : 1500, this, [this] { end(0); });
      return;
    case Outcome::Refused:
      m_status->setPalette(red);
      m_status->setText(QString::fromUtf8("更新包未通过校验，已拒绝安装；当前版本保持不变。\n原因：") + detail);
      break;
    case Outcome::Failed:
      m_status->setPalette(red);
      m_status->setText(QString::fromUtf8("更新失败，当前版本保持不变。\n") + detail);
      break;
    case Outcome::NotWritable:
      m_status->setPalette(red);
      m_status->setText(QString::fromUtf8("安装文件夹 ") + detail +
                        QString::fromUtf8(" 属于系统的软件包管理器（或不可写），无法自动更新。"
                                          "请通过软件包管理器更新。"));
      break;
    case Outcome::Cancelled:
      m_status->setText(QString::fromUtf8("更新已取消，当前版本保持不变。"));
      break;
  }
  // Every other outcome exits with 1; without autoClose the window stays until the button is
  // pressed.
  m_exitCode = 1;
  if (m_autoClose) QTimer::singleShot(0, this, [this] { end(1); });
}

void UpdaterWindow::end(int code) {
  m_exitCode = code;
  // Makes QApplication::exec in main return this code.
  QApplication::exit(code);
}

}  // namespace lanshu::release
