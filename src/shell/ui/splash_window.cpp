/*
 * Builds the start-up splash by hand: a fixed size, a white filled background, and an animated
 * picture and a label at fixed positions. The window is centred on the primary screen's free area
 * and disabled.
 */
#include "shell/ui/splash_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "widgets/skin.h"
#include "widgets/skin_widgets.h"
#include "widgets/shadow_window.h"

namespace lanshu::ui {

SplashWindow::SplashWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("窗口_加载中");
  setWindowTitle(QStringLiteral("加载中..."));
  setFixedSize(170, 64);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  auto* busy = new PictureBox(this);
  busy->setObjectName("图片框_加载中");
  busy->setGeometry(12, 10, 48, 48);
  busy->setPicture(QStringLiteral("busy"));
  busy->setAnimating(true);
  auto* label = new QLabel(QStringLiteral("加载中..."), this);
  label->setObjectName("标签_加载中");
  label->setGeometry(70, 21, 79, 24);
  label->setFont(uiFont(14));
  // Without a primary screen, the window keeps its default position.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // For example, an area 1920 wide starting at x 0 gives x = (1920 - 170) / 2 = 875.
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  // Disabled, so any click on the splash does nothing.
  setEnabled(false);
  shadow::AttachShadow(this, shadow::Rgb(130, 130, 130), 3);
}

}  // namespace lanshu::ui
