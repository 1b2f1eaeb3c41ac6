// The floor: a bare Qt window that opens, paints once and quits.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject *o, QEvent *e) override {
    if (e->type() == QEvent::Paint) QTimer::singleShot(0, qApp, &QApplication::quit);
    return QObject::eventFilter(o, e);
  }
};

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QWidget w;
  w.resize(800, 450);
  FirstPaint filter;
  w.installEventFilter(&filter);
  w.show();
  return app.exec();
}
