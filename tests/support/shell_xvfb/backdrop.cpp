// A window behind the client in the Xvfb check: a light chequered backdrop (so that the shadow's
// alpha shows) that prints every mouse press it receives as "click X Y" (screen coordinates).
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <cstdio>

namespace {

class Backdrop : public QWidget {
 public:
  Backdrop() : QWidget(nullptr, Qt::FramelessWindowHint) { setWindowTitle("lanshu-backdrop"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xf2, 0xf4, 0xf7));
    for (int y = 0; y < height(); y += 40) {
      for (int x = (y / 40) % 2 * 40; x < width(); x += 80) p.fillRect(x, y, 40, 40, QColor(0xe8, 0xec, 0xf1));
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    const QPoint g = e->globalPosition().toPoint();
    std::printf("click %d %d\n", g.x(), g.y());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Backdrop w;
  // The top strip stays free for the tray (trayer).
  w.setGeometry(QApplication::primaryScreen()->geometry().adjusted(0, 30, 0, 0));
  w.show();
  return QApplication::exec();
}
