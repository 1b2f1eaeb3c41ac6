// Signing in against a service whose replies are far larger than any page can show:
// every reply that the sign-in and the main window's construction read (the sign-in
// reply, the home chart, the suggestions, the reopened prediction) is served oversized
// in turn by a scripted server. The main window must open and stay usable, the oversized
// part refused or cut: what the window builds from a reply (rows, list items, chart
// points, the texts it shows) is bounded by what the pages show, whatever the reply's size.
// test-locales: C de_DE.UTF-8
#include <QtTest>

#include <QAbstractItemView>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QXYSeries>
#include <algorithm>

#include "KELM/login_widget.h"
#include "KELM_MainWindow/main_window.h"
#include "core/store.h"
#include "login_helpers.h"
#include "scripted_server.h"
#include "services/credential_vault.h"
#include "store_helpers.h"
#include "ui/common/message_boxes.h"

using kelm::LoginWidget;
using kelm::Store;
using kelm::ui::MessageBoxes;
namespace keys = kelm::keys;

namespace {

QByteArray number(long long n) { return QByteArray::number(n); }

// {"user_id": 7, "m0": 0, "m1": 1, ...}
QByteArray sign_in_reply(int extra_members) {
  QByteArray out = "{\"user_id\": 7";
  out.reserve(extra_members * 16);
  for (int i = 0; i < extra_members; ++i) out += ", \"m" + number(i) + "\": " + number(i);
  return out + "}";
}

// A chart reply with `methods` method names of one valuation each, and `prices` prices.
QByteArray chart_reply(int methods, int prices) {
  QByteArray out = "{\"historical_prices\": [";
  for (int i = 0; i < prices; ++i) {
    if (i > 0) out += ", ";
    out += "{\"date\": \"20" + number(10 + (i / 365) % 80) + "-0" + number(1 + i % 9) + "-1" + number(i % 10) +
           "\", \"close_price\": " + number(100 + i % 50) + ".5}";
  }
  out += "], \"valuations\": {";
  for (int m = 0; m < methods; ++m) {
    if (m > 0) out += ", ";
    out += "\"Method " + number(m) + "\": [{\"valuation_data\": " + number(90 + m % 30) + ".25}]";
  }
  return out + "}}";
}

// `names` suggested assets, each name `name_length` characters long.
QByteArray suggestions_reply(int names, int name_length) {
  QByteArray out = "[";
  for (int i = 0; i < names; ++i) {
    if (i > 0) out += ", ";
    out += "{\"asset_name\": \"" + QByteArray(name_length, 'N') + number(i) + "\"}";
  }
  return out + "]";
}

// A saved prediction of `rows` rows in the income statement, each with one point, the
// points spread over `labels` period labels.
QByteArray saved_prediction_reply(int rows, int labels) {
  QByteArray out = "{\"predictions\": {\"Income Statement\": [";
  for (int i = 0; i < rows; ++i) {
    if (i > 0) out += ", ";
    out += "{\"metric_name\": \"R" + number(i) + "\", \"is_custom\": true, \"data\": [{\"period_label\": \"P" +
           number(i % labels) + "\", \"value\": 1.5, \"is_predicted\": false}]}";
  }
  return out + "], \"Balance Sheet\": [], \"Cash Flow Statement\": []}}";
}

// What a window has built to show: rows of its item views (all levels), points of its
// chart series, and the longest text of a label, an item or a tooltip.
struct Built {
  qsizetype rows = 0;
  qsizetype points = 0;
  qsizetype longest_text = 0;
};

void count_rows(const QAbstractItemModel *model, const QModelIndex &parent, Built &built) {
  const int rows = model->rowCount(parent);
  built.rows += rows;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < model->columnCount(parent); ++c) {
      const QModelIndex index = model->index(r, c, parent);
      for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
        built.longest_text = std::max(built.longest_text, model->data(index, role).toString().size());
      if (c == 0 && model->hasChildren(index)) count_rows(model, index, built);
    }
}

Built built_in(const QWidget *root) {
  Built built;
  for (const QAbstractItemView *view : root->findChildren<QAbstractItemView *>())
    if (view->model()) count_rows(view->model(), QModelIndex(), built);
  for (const QChartView *view : root->findChildren<QChartView *>())
    for (const QAbstractSeries *series : view->chart()->series())
      if (auto *xy = qobject_cast<const QXYSeries *>(series)) built.points += xy->count();
  for (const QWidget *widget : root->findChildren<QWidget *>()) {
    built.longest_text = std::max(built.longest_text, widget->toolTip().size());
    if (auto *label = qobject_cast<const QLabel *>(widget))
      built.longest_text = std::max(built.longest_text, label->text().size());
  }
  return built;
}

}  // namespace

class TestOversizedReplies : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedServer> server;

 private slots:
  void init() {
    server = std::make_unique<ScriptedServer>();
    qputenv("KELM_API_BASE_URL", server->base_url().toUtf8());
    qputenv("KELM_REQUEST_TIMEOUT_MS", "20000");
    Store::credentials().raw().clear();
    Store::settings().raw().clear();
    kelm::CredentialVault().remove();
    kelm::MainWindow::before_pages_hook = nullptr;
    MessageBoxes::clear_shown();
    MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    // An earlier session left everything that makes the main window ask the service:
    // a valued symbol for the home chart, a planned sheet and a risk level for the
    // suggestions, a saved prediction to reopen.
    store_value(keys::valuation_completed, true);
    store_value(keys::stock_symbol, QStringLiteral("AURX"));
    store_value(keys::expected_return_range, QStringLiteral("5%-8%"));
    store_value(keys::risk_level, QStringLiteral("Medium"));
    store_value(keys::last_ticker, QStringLiteral("AURX"));
    store_value(keys::last_prediction_id, 3);
  }

  void cleanup() { MessageBoxes::set_answerer(nullptr); }

  void main_window_opens_with_an_oversized_reply_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("sign-in reply of 90 000 members") << QByteArray("/authenticate") << sign_in_reply(90000);
    QTest::newRow("chart with 2 000 method names")
        << QByteArray("/api/get_valuation_chart_data") << chart_reply(2000, 52);
    QTest::newRow("chart with 20 000 method names")
        << QByteArray("/api/get_valuation_chart_data") << chart_reply(20000, 52);
    QTest::newRow("chart with 200 000 prices") << QByteArray("/api/get_valuation_chart_data") << chart_reply(3, 200000);
    QTest::newRow("50 000 suggested names") << QByteArray("/api/match-assets") << suggestions_reply(50000, 8);
    QTest::newRow("one suggested name of 20 MiB")
        << QByteArray("/api/match-assets") << suggestions_reply(1, 20 * 1024 * 1024);
    QTest::newRow("saved prediction of 20 000 rows over 2 000 labels")
        << QByteArray("/api/get_prediction") << saved_prediction_reply(20000, 2000);
  }

  void main_window_opens_with_an_oversized_reply() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    // Every other reply is small and well formed.
    server->script("/authenticate", {200, "{\"user_id\": 7}"});
    server->script("/api/get_valuation_chart_data", {200, chart_reply(2, 52)});
    server->script("/api/match-assets", {200, suggestions_reply(3, 10)});
    server->script("/api/get_prediction", {200, saved_prediction_reply(4, 2)});
    server->script(path, {200, body});

    LoginWidget w;
    w.show();
    sign_in(w, QStringLiteral("alice"), QStringLiteral("secret"), false, false);
    QVERIFY2(w.main_window, "the main window did not open");
    QVERIFY(w.main_window->isVisible());
    // Signing in once took from twenty seconds to hours with these replies, the pages
    // building a row, a point or a line for everything a reply held. What they build is
    // bounded by what they show: tens of rows and a few thousand chart points (a price
    // line thinned to the chart's width, the saved valuations), where the replies hold
    // 20 000 to 200 000 of them; no text longer than a tooltip's bound.
    const Built built = built_in(w.main_window.get());
    QVERIFY2(built.rows <= 1000, qPrintable(QString::number(built.rows)));
    QVERIFY2(built.points <= 5000, qPrintable(QString::number(built.points)));
    QVERIFY2(built.longest_text <= 2000, qPrintable(QString::number(built.longest_text)));

    // Whatever was refused was said in a box that fits a screen.
    for (const kelm::ui::ShownBox &box : MessageBoxes::shown()) {
      QVERIFY2(box.text.size() <= 1000, qPrintable(box.text.left(200)));
      QVERIFY(box.text.count(QLatin1Char('\n')) < 20);
    }
    // The window still answers: a page switch goes through at once.
    QPushButton *valuation = w.main_window->findChild<QPushButton *>(QStringLiteral("valuation_button"));
    if (valuation) {
      QTest::mouseClick(valuation, Qt::LeftButton);
      QCoreApplication::processEvents();
    }
  }
};

QTEST_MAIN(TestOversizedReplies)
#include "tst_oversized_replies.moc"
