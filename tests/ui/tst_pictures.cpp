// Pictures and sounds that are missing or broken leave their place empty, and neither
// Qt nor the program prints a warning about them: first the quiet loader itself, then
// the sign-in window and the main window built and painted in a runtime folder that
// has its font but no pictures and no sounds.
#include <QtTest>

#include "KELM/login_widget.h"
#include "KELM_MainWindow/main_window.h"
#include "core/store.h"
#include "store_helpers.h"
#include "ui/common/pictures.h"

using kelm::LoginWidget;
using kelm::MainWindow;

class TestPictures : public QObject {
  Q_OBJECT

  QTemporaryDir folder;
  QString runtime;

 private slots:
  void initTestCase() {
    runtime = QDir::currentPath();
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("fonts")));
    QVERIFY(QFile::copy(runtime + QStringLiteral("/fonts/Roboto-Regular.ttf"),
                        folder.filePath(QStringLiteral("fonts/Roboto-Regular.ttf"))));
    QFile text(folder.filePath(QStringLiteral("not-a-picture.png")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("this is text, not a PNG\n");
    text.close();
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("a-folder.png")));
    QVERIFY(QDir::setCurrent(folder.path()));
  }
  // Any warning fails the test that printed it.
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
  void cleanupTestCase() { QDir::setCurrent(runtime); }

  void loader_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("loads");
    QTest::newRow("missing") << "images/logo.png" << false;
    QTest::newRow("a folder") << "a-folder.png" << false;
    QTest::newRow("text named .png") << "not-a-picture.png" << false;
    QTest::newRow("real picture") << runtime + "/images/logo.png" << true;
  }
  void loader() {
    QFETCH(QString, path);
    QFETCH(bool, loads);
    QCOMPARE(!kelm::ui::load_picture(path).isNull(), loads);
    QCOMPARE(!kelm::ui::load_picture(path, QSize(24, 24)).isNull(), loads);
    QCOMPARE(!kelm::ui::load_icon(path).isNull(), loads);
  }

  void sound_and_style_sheet() {
    QVERIFY(kelm::ui::sound_source(QStringLiteral("sounds/1.wav")).isEmpty());
    QCOMPARE(kelm::ui::sound_source(runtime + QStringLiteral("/sounds/1.wav")),
             QUrl::fromLocalFile(runtime + QStringLiteral("/sounds/1.wav")));
    const QString sheet = QStringLiteral(
        "QWidget#x {\n    background-color: white;\n    background-image: url('images/none.jpg');\n"
        "    background-repeat: no-repeat;\n}\n");
    QCOMPARE(kelm::ui::with_present_pictures(sheet),
             QStringLiteral("QWidget#x {\n    background-color: white;\n    \n    background-repeat: no-repeat;\n}\n"));
    const QString present = QStringLiteral("QLabel { background-image: url('%1'); }").arg(runtime + "/images/logo.png");
    QCOMPARE(kelm::ui::with_present_pictures(present), present);
  }

  void windows_without_pictures_print_nothing() {
    {
      LoginWidget login;
      login.show();
      QVERIFY(QTest::qWaitForWindowExposed(&login));
      QVERIFY(!login.grab().isNull());
    }
    store_value(kelm::keys::user_id, 1);
    store_value(kelm::keys::username, QStringLiteral("ann"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.grab().isNull());
  }
};

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
