// Texts from the back end reach labels, the tray's tip and message boxes as plain text: a node name
// written as markup shows its characters, and loads no picture and makes no link.
#include <QApplication>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "text/gbk.h"
#include "widgets/qt_window_port.h"

namespace lanshu::ui {
namespace {

TEST(PlainText, MarkupFromTheBackEndIsShownAsText) {
  QWidget window;
  auto* label = new QLabel(&window);
  label->setObjectName(QStringLiteral("标签_节点名称"));
  QSystemTrayIcon tray;
  tray.setObjectName(QStringLiteral("托盘图标"));
  QtWindowPort port;
  port.addWindow(&window);
  port.addControl(&tray);
  const std::string hostile = "<img src=\"http://127.0.0.1:1/x.png\"><a href=\"http://127.0.0.1:1/\">" +
                              text::gbk("香港一线") + "</a>";
  port.setText("标签_节点名称", hostile);
  port.setText("托盘图标", hostile);
  QApplication::processEvents();

  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text().toStdString(), text::gbkToUtf8(hostile));
  // The tip is escaped: drawn, it reads as the text itself.
  QTextDocument tip;
  tip.setHtml(tray.toolTip());
  EXPECT_EQ(tip.toPlainText().trimmed().toStdString(), text::gbkToUtf8(hostile));
  // An ordinary tip stays as it is.
  port.setText("托盘图标", text::gbk("加速成功！ 加速线路：香港一线"));
  QApplication::processEvents();
  EXPECT_EQ(tray.toolTip().toStdString(), "加速成功！ 加速线路：香港一线");
}

}  // namespace
}  // namespace lanshu::ui
