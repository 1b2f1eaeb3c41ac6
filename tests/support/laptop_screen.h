#pragma once
// Gives a test a laptop's screen: 1280x720 unless told otherwise, and a display scale as a
// desktop sets it (120 dots per inch for 125 %): the tests' usual offscreen screen is as
// large as a desktop's. Call before the application is made; false when the screen file
// cannot be written.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace kelm_test {

inline bool use_laptop_screen(int width = 1280, int height = 720, int scale_percent = 100) {
  if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen"))) return true;
  const QString dir = qEnvironmentVariable("KELM_TEST_TMP", QDir::tempPath());
  QDir().mkpath(dir);
  const QString path = dir + QStringLiteral("/screen-%1x%2-%3.json").arg(width).arg(height).arg(scale_percent);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QStringLiteral("{ \"screens\": [ { \"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": %1, "
                            "\"height\": %2, \"logicalDpi\": %3, \"dpr\": 1 } ] }\n")
                 .arg(width)
                 .arg(height)
                 .arg(96 * scale_percent / 100)
                 .toLatin1());
  file.close();
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(path));
  return true;
}

}  // namespace kelm_test
