// A click on a button, as the user makes it (a press and a release of the left mouse button), reaches
// the handler wired by the button's object name, through the button's own clicked signal.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

#include "widgets/on_click.h"
#include "widgets/qt_window_port.h"
#include "widgets/skin_widgets.h"

namespace lanshu::ui {
namespace {

// A left click in the middle of `w`, delivered as the window system would.
void mouseClick(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  const QPointF global = w->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

class OnClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(200, 100);
    for (const bool checkStyle : {false, true}) {
      auto* b = new ImageButton(&window, checkStyle);
      b->setObjectName(checkStyle ? QStringLiteral("超级按钮_选项") : QStringLiteral("超级按钮_确定"));
      b->setGeometry(checkStyle ? 100 : 0, 0, 80, 30);
    }
    window.show();
    port.addWindow(&window);
  }
  ImageButton* button(const char* name) { return window.findChild<ImageButton*>(QString::fromUtf8(name)); }

  QWidget window;
  QtWindowPort port;
};

TEST_F(OnClickTest, AClickRunsItsButtonsHandlerOnly) {
  int ok = 0;
  int option = 0;
  QObject context;
  ASSERT_TRUE(OnClick(port, "超级按钮_确定", &context, [&] { ++ok; }));
  ASSERT_TRUE(OnClick(port, "超级按钮_选项", &context, [&] { ++option; }));
  mouseClick(button("超级按钮_确定"));
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(option, 0);
  mouseClick(button("超级按钮_选项"));
  EXPECT_EQ(option, 1);
  EXPECT_FALSE(button("超级按钮_选项")->isChecked()) << "the program, not the click, checks it";

  button("超级按钮_确定")->setEnabled(false);
  mouseClick(button("超级按钮_确定"));
  EXPECT_EQ(ok, 1) << "a disabled button runs nothing";
}

TEST_F(OnClickTest, TheWiringEndsWithItsContextAndAMissingButtonIsReported) {
  int clicks = 0;
  auto context = std::make_unique<QObject>();
  ASSERT_TRUE(OnClick(port, "超级按钮_确定", context.get(), [&] { ++clicks; }));
  mouseClick(button("超级按钮_确定"));
  context.reset();
  mouseClick(button("超级按钮_确定"));
  EXPECT_EQ(clicks, 1);

  QObject other;
  EXPECT_FALSE(OnClick(port, "超级按钮_没有", &other, [&] { ++clicks; }));
  EXPECT_FALSE(OnClick(port, "", &other, [&] { ++clicks; }));
}

}  // namespace
}  // namespace lanshu::ui
