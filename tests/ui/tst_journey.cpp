// A user's road through the real program: the stand-in service on loopback, the real
// settings store and keychain, the sign-in window and the main window it opens.
#include <QtTest>

#include "KELM/login_widget.h"
#include "KELM_MainWindow/main_window.h"
#include "core/store.h"
#include "services/credential_vault.h"
#include "standin_process.h"
#include "ui/common/message_boxes.h"

using namespace kelm;

class TestJourney : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> service;

 private slots:
  void initTestCase() {
    service = std::make_unique<StandinProcess>();
    QVERIFY2(service->is_running(), qPrintable(service->error()));
    qputenv("KELM_API_BASE_URL", service->base_url().toUtf8());
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
    CredentialVault().remove();
  }

  void wrong_password_then_sign_in_and_reach_home() {
    auto login = std::make_unique<LoginWidget>();
    login->show();
    QVERIFY(QTest::qWaitForWindowExposed(login.get()));
    QTest::keyClicks(login->username_input, QStringLiteral("demo"));
    QTest::keyClicks(login->password_input, QStringLiteral("wrong"));
    QPushButton *button = login->findChild<QPushButton *>(QStringLiteral("loginButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(login->error_label->text(), QStringLiteral("Username and password do not match"));
    QVERIFY(!login->main_window);

    login->password_input->clear();
    QTest::keyClicks(login->password_input, QStringLiteral("kelm-demo"));
    login->remember_me->setChecked(true);
    login->remember_pw->setChecked(true);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(login->main_window);
    MainWindow &w = *login->main_window;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!login->isVisible());
    QCOMPARE(w.stacked_widget->currentIndex(), 0);
    QCOMPARE(Store::credentials().whole(keys::user_id).value(), qint64(1));
    QCOMPARE(Store::credentials().text(keys::username), QStringLiteral("demo"));

    // Move through the pages from the sidebar.
    QTest::mouseClick(w.planning_button, Qt::LeftButton);
    QTest::mouseClick(w.planning_option1_button, Qt::LeftButton);
    QCOMPARE(w.stacked_widget->currentIndex(), 3);
    QTest::mouseClick(w.planning_option3_button, Qt::LeftButton);
    QCOMPARE(w.stacked_widget->currentIndex(), 5);
    QTest::mouseClick(w.home_button, Qt::LeftButton);
    QCOMPARE(w.stacked_widget->currentIndex(), 0);

    // The next start restores the account and the password.
    LoginWidget next;
    QCOMPARE(next.username_input->text(), QStringLiteral("demo"));
    QCOMPARE(next.password_input->text(), QStringLiteral("kelm-demo"));
  }
};

QTEST_MAIN(TestJourney)
#include "tst_journey.moc"
