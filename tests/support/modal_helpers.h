#pragma once
// Tests that open a modal dialog (exec()) answer it from a timer once it is up.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

// Runs `fill` on the dialog as soon as it is shown modally.
inline void when_dialog_opens(const std::function<void(QDialog *)> &fill) {
  auto *timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, fill] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    fill(dialog);
  });
  timer->start();
}
