// The program as it is linked: the sign-in window alone, with the session library
// loaded from the runtime folder at Login. Before Login no library that only the
// session uses is in the process; a missing session library is reported and the
// sign-in window stays; Login against the stand-in opens the main window from the
// library. The core and the shared widgets are one copy in the process, used by the
// program and the library alike, so what they keep (a cached font, a registry) is one
// object. Tests run from the runtime folder, where KELM and the libraries lie.
#include <QtTest>

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "KELM/login_widget.h"
#include "KELM/session_loader.h"
#include "core/config.h"
#include "login_helpers.h"
#include "standin_process.h"
#include "ui/common/fonts.h"
#include "ui/common/message_boxes.h"

using kelm::LoginWidget;
using kelm::ui::BoxKind;
using kelm::ui::MessageBoxes;

namespace {

// Libraries that only what follows Login uses.
const QStringList kSessionOnly{
    QStringLiteral("libQt6Network"), QStringLiteral("libQt6Charts"),   QStringLiteral("libQt6Multimedia"),
    QStringLiteral("libQt6OpenGL"),  QStringLiteral("libqt6keychain"), QStringLiteral("libarchive"),
    QStringLiteral("libsodium"),
};

QStringList mapped_session_only() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("<cannot read /proc/self/maps>")};
  const QString text = QString::fromUtf8(maps.readAll());
  QStringList found;
  for (const QString &name : kSessionOnly)
    if (text.contains(QLatin1Char('/') + name)) found << name;
  return found;
}

bool is_mapped(const QString &name) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && QString::fromUtf8(maps.readAll()).contains(QLatin1Char('/') + name);
}

// The libraries a binary names as needed (its ELF dynamic section).
QStringList needed(const QString &file) {
  QProcess readelf;
  readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral("--wide"), file});
  if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0) return {};
  QStringList libraries;
  static const QRegularExpression entry(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
  for (const QString &line : QString::fromUtf8(readelf.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const QRegularExpressionMatch m = entry.match(line);
    if (m.hasMatch()) libraries << m.captured(1);
  }
  return libraries;
}

// The file that holds the code at `address`, as the dynamic linker sees it.
QString file_holding(const void *address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
}

bool names_any(const QStringList &libraries, const QString &prefix) {
  for (const QString &library : libraries)
    if (library.startsWith(prefix)) return true;
  return false;
}

}  // namespace

class TestSessionLibrary : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> service;

 private slots:
  void initTestCase() {
    MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    service = std::make_unique<StandinProcess>();
    QVERIFY2(service->is_running(), qPrintable(service->error()));
    qputenv("KELM_API_BASE_URL", service->base_url().toUtf8());
  }

  void program_links_only_what_sign_in_needs() {
    const QStringList program = needed(QStringLiteral("KELM"));
    QVERIFY2(names_any(program, QStringLiteral("libQt6Widgets")), qPrintable(program.join(u' ')));
    for (const QString &name : kSessionOnly)
      QVERIFY2(!names_any(program, name), qPrintable(name + QStringLiteral(" is linked into KELM")));
    const QStringList session = needed(QStringLiteral("libkelm_session.so"));
    for (const char *name : {"libQt6Network", "libQt6Charts", "libqt6keychain"})
      QVERIFY2(names_any(session, QString::fromLatin1(name)), qPrintable(session.join(u' ')));
    // Both take the core and the shared widgets from the one library beside them.
    for (const char *name : {"libkelm_core.so", "libkelm_ui_common.so"}) {
      QVERIFY2(program.contains(QString::fromLatin1(name)), qPrintable(program.join(u' ')));
      QVERIFY2(session.contains(QString::fromLatin1(name)), qPrintable(session.join(u' ')));
    }
  }

  void core_and_shared_widgets_come_from_their_libraries() {
    QCOMPARE(file_holding(reinterpret_cast<const void *>(&kelm::ui::custom_font_family)),
             QStringLiteral("libkelm_ui_common.so"));
    QCOMPARE(file_holding(reinterpret_cast<const void *>(&kelm::config::survey_base_url)),
             QStringLiteral("libkelm_core.so"));
  }

  // Runs before any test loads the library.
  void missing_library_is_reported_and_sign_in_stays() {
    QTemporaryDir empty;
    kelm::set_session_library_folder(empty.path());
    MessageBoxes::clear_shown();
    LoginWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    sign_in(w, QStringLiteral("demo"), QStringLiteral("kelm-demo"), false, false);
    QVERIFY(!w.main_window);
    QVERIFY(w.isVisible());
    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(MessageBoxes::shown()[0].kind, BoxKind::Critical);
    QVERIFY2(MessageBoxes::shown()[0].text.contains(QStringLiteral("installation is incomplete")),
             qPrintable(MessageBoxes::shown()[0].text));
    QCOMPARE(mapped_session_only(), QStringList());
  }

  void login_loads_the_library_and_opens_the_main_window() {
    kelm::set_session_library_folder(QDir::currentPath());
    MessageBoxes::clear_shown();
    LoginWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The sign-in window is on screen without them.
    QCOMPARE(mapped_session_only(), QStringList());
    QVERIFY(!is_mapped(QStringLiteral("libkelm_session.so")));

    sign_in(w, QStringLiteral("demo"), QStringLiteral("kelm-demo"), true, true);
    QVERIFY2(w.main_window, qPrintable(w.error_label->text()));
    QCOMPARE(w.main_window->metaObject()->className(), "kelm::MainWindow");
    QVERIFY(w.main_window->isVisible());
    QVERIFY(!w.isVisible());
    QVERIFY(MessageBoxes::shown().isEmpty());
    QVERIFY(is_mapped(QStringLiteral("libkelm_session.so")));
    QVERIFY(is_mapped(QStringLiteral("libQt6Charts")));
    // The pages ask for the program's font as the sign-in window did. The font is added
    // once per run, the first time anyone asks (a function-local static): a second
    // copy of that static in the library would add the file a second time.
    QVERIFY(!QFontDatabase::applicationFontFamilies(0).isEmpty());
    QVERIFY2(QFontDatabase::applicationFontFamilies(1).isEmpty(), "the font file was added twice");
    w.main_window.reset();

    // The password went to the keyring through the library, and the next sign-in window
    // reads it back from there.
    LoginWidget next;
    QCOMPARE(next.username_input->text(), QStringLiteral("demo"));
    QCOMPARE(next.password_input->text(), QStringLiteral("kelm-demo"));
  }
};

QTEST_MAIN(TestSessionLibrary)
#include "tst_session_library.moc"
