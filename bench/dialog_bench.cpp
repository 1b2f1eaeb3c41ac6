// Opening the Settings and About dialogs (a benchmark, not a test): each open builds the
// dialog, shows and paints it, and closes it. Prints "ms <milliseconds>" for all opens:
//   kelm-bench-dialog settings|about <opens>
// Under callgrind the instructions of one open are the difference between two counts of
// opens divided by their difference (bench/dialog_instructions.sh), free of the start-up
// both counts share and of the machine's load.
// Run from the runtime folder (build/bin) so the font and pictures load.
#include <QApplication>
#include <QMouseEvent>
#include <memory>

#include "KELM_About/about_dialog.h"
#include "KELM_Settings/settings_dialog.h"
#include "bench_common.h"

namespace {

std::unique_ptr<QDialog> make(const QByteArray &which) {
  if (which == "settings") return std::make_unique<kelm::Settings>();
  return std::make_unique<kelm::AboutDialog>(QStringLiteral("1.0.0"));
}

}  // namespace

int main(int argc, char **argv) {
  bench::PrivateHome home;
  QApplication app(argc, argv);
  const QByteArray which = argc == 3 ? QByteArray(argv[1]) : QByteArray();
  const int opens = argc == 3 ? std::atoi(argv[2]) : 0;
  if ((which != "settings" && which != "about") || opens < 0)
    return bench::usage("kelm-bench-dialog settings|about <opens>");
  // The dialogs open as after a click on their sidebar button: a press reaches the
  // application before each open.
  QWidget sidebar;
  const auto click = [&sidebar] {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&sidebar, &press);
  };
  // The first open loads fonts and pictures that later opens find ready; it is not counted.
  click();
  {
    auto dialog = make(which);
    dialog->show();
    bench::settle(*dialog);
  }
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < opens; ++i) {
    click();
    auto dialog = make(which);
    dialog->show();
    bench::settle(*dialog);
    dialog->close();
  }
  return bench::report(bench::ms(t));
}
