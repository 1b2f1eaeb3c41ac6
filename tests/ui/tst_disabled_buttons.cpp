// Every push button of the program, outside the prediction page but with its symbol
// dialog, looks different when it is disabled: a style sheet that paints a button's
// colours must say what the disabled button looks like, or a disabled button is drawn
// exactly like an enabled one.
#include <QtTest>

#include <QPushButton>
#include <QStackedWidget>
#include <functional>
#include <memory>

#include "pixels.h"
#include "KELM/login_widget.h"
#include "KELM_About/about_dialog.h"
#include "KELM_FinancialPlanning/asset_input_dialog.h"
#include "KELM_FinancialPlanning/custom_dialog.h"
#include "KELM_FinancialPlanning/financial_planning.h"
#include "KELM_FinancialPlanning/liability_input_dialog.h"
#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_FinancialPrediction/symbol_input_dialog.h"
#include "KELM_MainWindow/main_window.h"
#include "KELM_ProgressTracking/financial_visualization.h"
#include "KELM_RiskAssess/custom_dialog.h"
#include "KELM_Settings/privacy_policy_dialog.h"
#include "KELM_Settings/settings_dialog.h"
#include "core/balance_sheet_item.h"
#include "core/store.h"
#include "ui/common/message_boxes.h"

using namespace kelm;

namespace {

QImage drawn(QPushButton *button, bool enabled) {
  button->setEnabled(enabled);
  QCoreApplication::processEvents();
  return button->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Compares every visible push button of `root` drawn enabled and disabled; returns the
// ones that look the same, each with where it was found. Each button's state is put back.
QStringList look_alike(QWidget *root, const QString &where) {
  QStringList same;
  for (QPushButton *button : root->findChildren<QPushButton *>()) {
    if (!button->isVisibleTo(root) || button->size().isEmpty()) continue;
    // Buttons without text (a picture, the track of a switch) are greyed by Qt itself.
    if (button->text().isEmpty()) continue;
    const bool was = button->isEnabled();
    const QImage on = drawn(button, true);
    const QImage off = drawn(button, false);
    button->setEnabled(was);
    // A clear change of its text, its frame or its fill: more than stray pixels (an
    // unchanged sidebar button differs in up to 41).
    if (kelm_test::pixels_apart(on, off) < std::max(60, on.width() * on.height() / 100))
      same << QStringLiteral("%1: \"%2\" (%3)").arg(where, button->text(), button->styleSheet().left(60));
  }
  return same;
}

void show_and_wait(QWidget *w) {
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  QCoreApplication::processEvents();
}

}  // namespace

class TestDisabledButtons : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
    QList<BalanceSheetItem> items{{QStringLiteral("Car"), QStringLiteral("Annuity"), 10.0, Json::object(), Json()}};
    Store store = Store::credentials();
    store.set(keys::assets, write_balance_sheet_items(items));
    store.sync();
  }

  // The pages and the sidebar, the prediction page left out (its buttons follow their
  // own rules).
  void pages_and_sidebar() {
    MainWindow w;
    show_and_wait(&w);
    QStringList same = look_alike(w.sidebar_widget, QStringLiteral("sidebar"));
    for (int page = 0; page < w.stacked_widget->count(); ++page) {
      QWidget *current = w.stacked_widget->widget(page);
      if (current == static_cast<QWidget *>(w.analysis_widget)) continue;
      w.stacked_widget->setCurrentIndex(page);
      QCoreApplication::processEvents();
      same += look_alike(current, QString::fromLatin1(current->metaObject()->className()));
    }
    QVERIFY2(same.isEmpty(), qPrintable(same.join(QLatin1Char('\n'))));
  }

  void dialogs() {
    QStringList same;
    const QFont font;
    std::vector<std::pair<QString, std::function<std::unique_ptr<QWidget>()>>> makers{
        {QStringLiteral("sign-in"), [] { return std::make_unique<LoginWidget>(); }},
        {QStringLiteral("About"), [] { return std::make_unique<AboutDialog>(QStringLiteral("1.0.0")); }},
        {QStringLiteral("Settings"), [] { return std::make_unique<Settings>(); }},
        {QStringLiteral("privacy"), [] { return std::make_unique<PrivacyPolicyDialog>(); }},
        {QStringLiteral("asset dialog"), [font] { return std::make_unique<AssetInputDialog>(font); }},
        {QStringLiteral("liability dialog"), [font] { return std::make_unique<LiabilityInputDialog>(font); }},
        {QStringLiteral("symbol dialog"), [font] { return std::make_unique<SymbolInputDialog>(font); }},
        {QStringLiteral("planning notice"),
         [font] {
           return std::make_unique<planning::CustomDialog>(QString::fromLatin1(planning::kNoticeImage),
                                                           QStringLiteral("Sheet Saved"), font);
         }},
        {QStringLiteral("risk notice"),
         [font] {
           return std::make_unique<risk::CustomDialog>(QString::fromLatin1(risk::kWarningImage),
                                                       QStringLiteral("Notice"), QStringLiteral("Text"), font);
         }},
    };
    for (auto &[name, make] : makers) {
      std::unique_ptr<QWidget> w = make();
      show_and_wait(w.get());
      same += look_alike(w.get(), name);
    }
    QVERIFY2(same.isEmpty(), qPrintable(same.join(QLatin1Char('\n'))));
  }

  // The progress page's two chart buttons: the one of the chart on show is disabled and
  // must look it, in grey, while the other keeps its white text.
  void progress_buttons_show_which_is_on() {
    FinancialVisualization page;
    show_and_wait(&page);
    QVERIFY(!page.button1->isEnabled());
    QVERIFY(page.button2->isEnabled());
    const QImage off = page.button1->grab().toImage();
    const QImage on = page.button2->grab().toImage();
    // The text's middle band, clear of the rounded corners.
    auto whitest = [](const QImage &image) {
      int best = 0;
      for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
        for (int x = image.width() / 8; x < image.width() * 7 / 8; ++x) best = std::max(best, qGray(image.pixel(x, y)));
      return best;
    };
    QVERIFY(whitest(on) > 240);   // white text
    QVERIFY(whitest(off) < 240);  // no white left
  }
};

QTEST_MAIN(TestDisabledButtons)
#include "tst_disabled_buttons.moc"
