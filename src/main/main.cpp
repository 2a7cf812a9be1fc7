// The client's entry point. The window wiring lands with the application shell.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return 0;
}
