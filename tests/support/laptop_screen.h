#pragma once
// Gives a test a laptop's 1280x720 screen: the tests' usual offscreen screen is as large as a
// desktop's. Call before the application is made; false when the screen file cannot be written.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace kelm_test {

inline bool use_laptop_screen() {
  if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen"))) return true;
  const QString dir = qEnvironmentVariable("KELM_TEST_TMP", QDir::tempPath());
  QDir().mkpath(dir);
  const QString path = dir + QStringLiteral("/screen-1280x720.json");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(
      "{ \"screens\": [ { \"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": 1280, \"height\": 720, "
      "\"logicalDpi\": 96, \"dpr\": 1 } ] }\n");
  file.close();
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(path));
  return true;
}

}  // namespace kelm_test
