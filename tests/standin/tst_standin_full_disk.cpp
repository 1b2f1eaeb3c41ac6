// The stand-in's data on a full disk: every endpoint that keeps a record answers 500
// with an error when its file cannot be written whole, and the file it had stays byte
// for byte. The disk is a real small tmpfs (as root) or a file size limit on the
// stand-in's process (anywhere).
#include "core/json.h"
#include "full_disk.h"
#include "standin_http.h"
#include "standin_process.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTest>
#include <cerrno>
#include <cstring>

using kelm::Json;

namespace {

QByteArray read_all(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Json valuation(const QString &name) {
  return Json{{"user_id", 1},
              {"ticker", "ACME"},
              {"method_name", "Residual Income"},
              {"user_valuation_name", name.toStdString()},
              {"valuation_result", 12.5},
              {"parameters", Json{{"cost_of_equity", 0.08}}}};
}

Json prediction(const QString &name) {
  return Json{{"user_id", 1},
              {"ticker", "ACME"},
              {"prediction_name", name.toStdString()},
              {"prediction_date", "2026-01-02"},
              {"predictions", Json{{"Revenue", Json::array({1.0, 2.0})}}}};
}

Json consent(bool agreed) { return Json{{"user_id", 1}, {"privacy_upload_flag", agreed}}; }

// What the system says when the disk (or the size limit) stops a write.
// As the checked write words it: the system's own text, in the user's language.
QString reason_of(bool small_disk) { return QString::fromLocal8Bit(std::strerror(small_disk ? ENOSPC : EFBIG)); }

}  // namespace

class TestStandinFullDisk : public QObject {
  Q_OBJECT

  QNetworkAccessManager nam_;

 private slots:
  void a_record_not_written_whole_is_a_500_and_the_file_stays_data() {
    QTest::addColumn<bool>("small_disk");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    for (const bool small_disk : {true, false}) {
      const char *disk = small_disk ? "full disk" : "file size limit";
      QTest::addRow("save_valuation, %s", disk)
          << small_disk << "/api/save_valuation"
          << "valuations.json" << kelm::dump_json(valuation(QStringLiteral("first")))
          << kelm::dump_json(valuation(QStringLiteral("second")));
      QTest::addRow("save_prediction, %s", disk)
          << small_disk << "/api/save_prediction"
          << "predictions.json" << kelm::dump_json(prediction(QStringLiteral("first")))
          << kelm::dump_json(prediction(QStringLiteral("second")));
      QTest::addRow("update_privacy_setting, %s", disk)
          << small_disk << "/update_privacy_setting"
          << "privacy.json" << kelm::dump_json(consent(false)) << kelm::dump_json(consent(true));
    }
  }
  void a_record_not_written_whole_is_a_500_and_the_file_stays() {
    QFETCH(bool, small_disk);
    QFETCH(QString, endpoint);
    QFETCH(QString, file);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);

    SmallDisk disk;
    StandinOptions options;
    if (small_disk) {
      QString why;
      if (!disk.mount(&why)) QSKIP(qPrintable(QStringLiteral("no small file system to fill: ") + why));
      options.data_dir = disk.path();
    }
    StandinProcess standin(options);
    QVERIFY2(standin.is_running(), qPrintable(standin.error()));
    QCOMPARE(send(nam_, "POST", standin.base_url() + endpoint, first).status, 200);
    const QString path = QDir(standin.data_dir()).filePath(file);
    const QByteArray before = read_all(path);
    QVERIFY(!before.isEmpty());

    if (small_disk) {
      disk.fill(0);
    } else {
      // Set in the stand-in's process alone, as a shell's `ulimit -f` would, with the
      // signal the kernel sends at the limit as the shell leaves it; the files it has are
      // not written at its start.
      QVERIFY(standin.restart(8));
    }
    const StandinReply refused = send(nam_, "POST", standin.base_url() + endpoint, second);
    QCOMPARE(refused.status, 500);
    QVERIFY2(refused.json.is_object() && refused.json.contains("error") && refused.json["error"].is_string(),
             refused.body.constData());
    const QString error = QString::fromStdString(refused.json["error"].get<std::string>());
    QVERIFY2(!error.isEmpty(), refused.body.constData());
    QVERIFY2(error.contains(reason_of(small_disk)) && error.contains(file), qPrintable(error));
    QCOMPARE(read_all(path), before);
    QCOMPARE(QDir(standin.data_dir()).entryList(QDir::Files | QDir::Hidden).filter(file), QStringList{file});
    // The service stays up: it answers the next request, refusing it again.
    QVERIFY(standin.is_running());
    QCOMPARE(send(nam_, "POST", standin.base_url() + endpoint, second).status, 500);
    QVERIFY(standin.is_running());

    // With room again the same request goes through.
    if (small_disk)
      disk.empty();
    else
      QVERIFY(standin.restart());
    QCOMPARE(send(nam_, "POST", standin.base_url() + endpoint, second).status, 200);
    QVERIFY(read_all(path) != before);
  }
};

QTEST_MAIN(TestStandinFullDisk)
#include "tst_standin_full_disk.moc"
