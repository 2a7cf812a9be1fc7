#pragma once
// The splash window shown while the client starts: 170 x 64, frameless, white, centred, with the
// turning busy picture and "加载中...". Visible and disabled: it takes no input.
//
// Thread: the UI thread.

#include <QWidget>

namespace lanshu::ui {

class SplashWindow : public QWidget {
  Q_OBJECT
 public:
  SplashWindow();
};

}  // namespace lanshu::ui
