// The risk page against the real stand-in and a scripted store: the card view from the
// stored values, opening and answering a questionnaire, the progress bar, submissions
// with their notices, store keys and signal, the page after a restart, and every way a
// questionnaire file can fail to arrive or to read.
// test-locales: C de_DE.UTF-8
#include <QtTest>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTcpServer>
#include <functional>
#include <memory>

#include "KELM_RiskAssess/custom_dialog.h"
#include "KELM_RiskAssess/risk_assessment.h"
#include "core/risk_survey.h"
#include "core/store.h"
#include "risk_page_helpers.h"
#include "scripted_server.h"
#include "standin_process.h"
#include "store_helpers.h"
#include "ui/common/message_boxes.h"

using kelm::Json;
using kelm::RiskAssessment;
using kelm::Store;
using kelm::risk::CustomDialog;
using kelm::ui::MessageBoxes;
namespace keys = kelm::keys;

namespace {

// The subtitle expected while no level can be shown. Rows with an empty store, an empty level or
// only a status compare against it, and so does the page after the first of two questionnaires was
// submitted, because one result alone gives no overall level.
const QString kInitialSubtitle = QStringLiteral(
    "The surveys are designed to assess your risk level from two different dimensions, after completion of the "
    "surveys, you'll be able to know your risk level");

// Option places whose four-option scores (place + 1) add up to total.
void answer_to_total(RiskAssessment &page, int total) {
  // Each question is worth at least 1, so one point per group is set aside and only the rest is
  // handed out, at most 3 a group. For ten questions and a total of 14 the rest is 4: the first
  // group takes 3 (fourth option), the second takes 1 (second option), and the others stay on
  // their first option. 4 + 2 + 8 = 14. The total must lie between the number of questions and
  // four times that number; a smaller one would ask for a negative index.
  int rest = total - static_cast<int>(page.button_groups.size());
  for (QButtonGroup *group : page.button_groups) {
    const int extra = std::min(rest, 3);
    group->buttons().at(extra)->click();
    rest -= extra;
  }
  // A rest above 0 means the total is more than these questions can give. QCOMPARE returns from
  // this helper alone, so a failure here marks the test as failed while the calling slot runs on.
  QCOMPARE(rest, 0);
}

// Lets the running bar animation reach its end at once.
void finish_animation(RiskAssessment &page) {
  // The pointer is null until a first answer has been given, hence the check. Setting the time to
  // the full duration writes the end value to the bar and stops the animation, so tests need not
  // wait out its 500 ms.
  if (page.progress_animation) page.progress_animation->setCurrentTime(page.progress_animation->duration());
}

// Builds a well-formed questionnaire through the program's own writer, so it follows whatever
// layout the reader shares with it. Texts are numbered from 1, which lets a test tell from "Option
// 3" alone where a button stands. Zero questions is a valid request and gives an empty list.
QByteArray survey_file(int questions, int options) {
  kelm::RiskSurvey survey;
  for (int q = 1; q <= questions; ++q) {
    kelm::RiskSurveyQuestion question;
    question.text = QStringLiteral("Question %1").arg(q);
    for (int o = 1; o <= options; ++o) question.options << QStringLiteral("Option %1").arg(o);
    survey.questions << question;
  }
  return kelm::dump_json(kelm::write_risk_survey(survey));
}

// A file of `questions` questions whose texts are `length` characters long, built as text
// so that even one of many megabytes is made at once.
QByteArray large_survey_file(int questions, int options, int length) {
  // The option list and the question are made once and then repeated, so the cost is mostly
  // copying. With 4 options and 800 characters one question takes 902 bytes, and 20 000 of them
  // with their commas come to about 18 million bytes.
  QByteArray option_list = "[";
  for (int o = 1; o <= options; ++o) option_list += QByteArray(o > 1 ? "," : "") + "{\"text\": \"Option\"}";
  option_list += "]";
  const QByteArray question = "{\"text\": \"" + QByteArray(length, 'q') + "\", \"options\": " + option_list + "}";
  QByteArray file = "{\"questions\": [";
  // One byte more per question covers the comma; the 20 spare bytes cover the 15-byte opening and
  // the two closing brackets, so the array does not have to grow while the questions are appended.
  file.reserve(qsizetype(questions) * (question.size() + 1) + 20);
  for (int q = 0; q < questions; ++q) {
    if (q) file += ',';
    file += question;
  }
  return file + "]}";
}

// Counts, per widget, the events that mean its style was worked out (Polish) and worked out
// again once it had been (a StyleChange after its Polish), while installed on the application.
class StyleWork : public QObject {
 public:
  // Keyed by address, so the counts mean something only while the counted widgets are alive. Use a
  // new StyleWork for each opening: an address freed by one round could be handed out again in the
  // next.
  QHash<const QObject *, int> polished, restyled;
  // Returning false lets the event travel on to its receiver; swallowing it would change the very
  // styling that is being measured.
  bool eventFilter(QObject *object, QEvent *event) override {
    if (event->type() == QEvent::Polish) ++polished[object];
    // A StyleChange that comes before the widget's first Polish costs no second pass and is left
    // out. value() is used for the look-up because operator[] would add a zero entry for each
    // object asked about.
    if (event->type() == QEvent::StyleChange && polished.value(object) > 0) ++restyled[object];
    return false;
  }
};

// Empties the settings behind the credentials store and syncs at once, so that the page a test
// builds next, which opens the store for itself, finds nothing left by an earlier test.
void clear_store() {
  Store store = Store::credentials();
  store.raw().clear();
  store.sync();
}

}  // namespace

// Each test points KELM_SURVEY_BASE_URL at a server, builds its own page, clicks as a user would,
// and then reads the page's public members, the recorded notices and the store. Tests look at the
// result straight after click(), so they rely on the fetch having ended, well or badly, by the
// time click() returns. What the tests share, namely the store, the environment and the lists of
// shown boxes, is reset in init().
class TestRiskAssessment : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;

  // Tests with a ScriptedServer overwrite this same variable. As init() calls this before each
  // test, their address does not outlive the server it belongs to.
  void use_standin() { qputenv("KELM_SURVEY_BASE_URL", (standin->base_url() + "/surveys").toUtf8()); }

 private slots:
  void initTestCase() {
    standin = std::make_unique<StandinProcess>();
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
    MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    CustomDialog::set_answerer([](CustomDialog &) { return int(QDialog::Accepted); });
  }

  // Runs before each test and also before each data row. The timeout is unset because the row that
  // waits for a silent server shortens it to 300 ms, and the lists are emptied because tests count
  // the boxes shown from zero.
  void init() {
    clear_store();
    use_standin();
    qunsetenv("KELM_REQUEST_TIMEOUT_MS");
    MessageBoxes::clear_shown();
    CustomDialog::clear_shown();
  }

  void cleanupTestCase() { standin.reset(); }

  // ---- card view ------------------------------------------------------------------------

  void card_view_from_stored_values_data() {
    // The captions follow the two status values and the subtitle and picture follow the level, so
    // the rows set them independently to prove that neither is derived from the other.
    QTest::addColumn<QStringList>("stored");  // key, value, key, value, ...
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("capacity_caption");
    QTest::addColumn<QString>("appetite_caption");
    const QString reassess = QStringLiteral("Reassess");
    const QString take = QStringLiteral("Take Survey");
    QTest::newRow("empty store") << QStringList{} << kInitialSubtitle << false << take << take;
    QTest::newRow("capacity complete only")
        << QStringList{"Risk_Capacity_Status", "complete"} << kInitialSubtitle << false << reassess << take;
    QTest::newRow("both complete, Medium")
        << QStringList{"Risk_Capacity_Status", "complete", "Risk_Appetite_Status", "complete", "Risk_Level", "Medium"}
        << "Your current risk level is Medium" << true << reassess << reassess;
    QTest::newRow("empty level is no level")
        << QStringList{"Risk_Level", ""} << kInitialSubtitle << false << take << take;
    // A stored level is shown even though no status says "complete": the page does not work the
    // level out again from the statuses, and both buttons still offer "Take Survey".
    QTest::newRow("High while incomplete")
        << QStringList{"Risk_Level", "High"} << "Your current risk level is High" << true << take << take;
    QTest::newRow("Low") << QStringList{"Risk_Level", "Low"} << "Your current risk level is Low" << true << take
                         << take;
    // An unknown level is repeated in the subtitle but has no picture. The markup must come out as
    // typed characters, which is why the test also checks the label's text format.
    QTest::newRow("other level shown verbatim") << QStringList{"Risk_Level", "<b>Extreme</b>"}
                                                << "Your current risk level is <b>Extreme</b>" << false << take << take;
    // A store changed from outside: only a line of the level reaches the page.
    QTest::newRow("a level of 1 MiB") << QStringList{"Risk_Level", QString(1 << 20, u'x')}
                                      << "Your current risk level is " + QString(kelm::kMaxRiskLevelLength - 1, u'x') +
                                             QChar(0x2026)
                                      << false << take << take;
    // Statuses are compared exactly. "Complete" with a capital and "done" both count as not
    // complete.
    QTest::newRow("status with capital C")
        << QStringList{"Risk_Capacity_Status", "Complete", "Risk_Appetite_Status", "done"} << kInitialSubtitle << false
        << take << take;
  }
  void card_view_from_stored_values() {
    QFETCH(QStringList, stored);
    QFETCH(QString, subtitle);
    QFETCH(bool, picture);
    QFETCH(QString, capacity_caption);
    QFETCH(QString, appetite_caption);
    // Keys and values alternate in the list; the i + 1 bound keeps a list of odd length from being
    // read past its end. The values have to be written before the page is built, since the page is
    // checked straight after construction with nothing that would make it read again.
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2) store_value(stored[i].toLatin1().constData(), stored[i + 1]);

    RiskAssessment page;
    QVERIFY(on_card_view(page));
    // For the level of 1 048 576 characters the expected text keeps kMaxRiskLevelLength - 1 of
    // them and adds one ellipsis, so the cut level is exactly kMaxRiskLevelLength characters long,
    // the ellipsis included.
    QCOMPARE(page.subtitle_label->text(), subtitle);
    QCOMPARE(page.subtitle_label->textFormat(), Qt::PlainText);
    // The picture is read from the label and not from the file, so this checks what is displayed.
    // A null pixmap is how "no picture" shows itself here.
    const QPixmap shown = page.risk_level_image_label->pixmap();
    QCOMPARE(!shown.isNull(), picture);
    if (picture) {
      // Scaled to cover 40 x 40: the shorter side is 40.
      QCOMPARE(std::min(shown.width(), shown.height()), 40);
      QVERIFY(shown.width() >= 40 && shown.height() >= 40);
    }
    QCOMPARE(capacity_button(page)->text(), capacity_caption);
    QCOMPARE(appetite_button(page)->text(), appetite_caption);
  }

  // The level is matched exactly: "low" has no picture although "Low" has one. An empty expected
  // path stands for the result without a value.
  void level_pictures_data() {
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("path");
    QTest::newRow("Low") << "Low"
                         << "images/risk_level1.jpg";
    QTest::newRow("Medium") << "Medium"
                            << "images/risk_level2.png";
    QTest::newRow("High") << "High"
                          << "images/risk_level3.png";
    QTest::newRow("low") << "low"
                         << "";
    QTest::newRow("empty") << ""
                           << "";
  }
  void level_pictures() {
    QFETCH(QString, level);
    QFETCH(QString, path);
    const auto got = RiskAssessment::get_risk_level_image_path(level);
    QCOMPARE(got.value_or(QString()), path);
    // The paths are relative and resolve against the working directory, so the run has to start
    // where images/ can be found. Loading the picture also proves that Qt can decode it, not
    // merely that a name was returned.
    if (got) QVERIFY2(!QPixmap(*got).isNull(), qPrintable(*got));
  }

  // Building the page asks nothing of the questionnaire store.
  void building_makes_no_request() {
    // Nothing is scripted, because no request is expected; whatever arrives would still be listed
    // in requests().
    ScriptedServer store;
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());
    {
      RiskAssessment page;
      // Gives queued work, such as a fetch put off to the event loop, its chance to run. The page
      // is then destroyed at the end of this block, so a request made while closing would be
      // noticed too.
      QCoreApplication::processEvents();
    }
    QVERIFY(store.requests().isEmpty());
  }

  // ---- opening a questionnaire ----------------------------------------------------------

  void opens_each_questionnaire_data() {
    // The path is spelled out in full, version suffix included, because it is the contract with
    // the server: renaming a file on one side alone makes this test fail.
    QTest::addColumn<bool>("capacity");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("capacity") << true << "Risk Capacity Survey"
                              << QByteArray("/surveys/risk_assessment_survey_risk_capacity_v1.json");
    QTest::newRow("appetite") << false << "Risk Appetite Survey"
                              << QByteArray("/surveys/risk_assessment_survey_risk_appetite_v1.json");
  }
  void opens_each_questionnaire() {
    QFETCH(bool, capacity);
    QFETCH(QString, title);
    QFETCH(QByteArray, path);
    ScriptedServer store;
    // Ten questions are the smallest number that shows both a padded card number, "01", and one
    // with two digits of its own, "10".
    store.script(path, ScriptedReply(200, survey_file(10, 4)));
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());

    RiskAssessment page;
    (capacity ? capacity_button(page) : appetite_button(page))->click();
    // One click makes one request. The exact comparison of the target below also rules out an
    // added query string.
    QCOMPARE(store.requests().size(), 1);
    QCOMPARE(store.requests()[0].method, QByteArray("GET"));
    QCOMPARE(store.requests()[0].target, path);
    QVERIFY(on_survey_view(page));
    QCOMPARE(page.survey_title->text(), title);
    // Opening alone must not move the bar, so both the value and the text drawn on it start at
    // zero.
    QCOMPARE(page.progress_bar->value(), 0);
    QCOMPARE(page.progress_bar->text(), QStringLiteral("Progress: 0%"));
    QVERIFY(MessageBoxes::shown().isEmpty());

    const QList<QFrame *> cards = question_cards(page);
    QCOMPARE(cards.size(), 10);
    QCOMPARE(page.button_groups.size(), 10);
    // Numbered from "01"; the tenth card shows "10".
    QCOMPARE(cards.first()->findChildren<QLabel *>().first()->text(), QStringLiteral("01"));
    // findChildren lists a card's labels with the number first and the question second. Later
    // tests use at(1) for the question on the strength of this order.
    QCOMPARE(cards.last()->findChildren<QLabel *>().first()->text(), QStringLiteral("10"));
    QCOMPARE(cards.first()->findChildren<QLabel *>().at(1)->text(), QStringLiteral("Question 1"));
    // Options side by side in file order, scoring 1 to 4, nothing chosen.
    const auto radios = cards.first()->findChildren<QRadioButton *>();
    QCOMPARE(radios.size(), 4);
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(radios[i]->text(), QStringLiteral("Option %1").arg(i + 1));
      // The score travels with the button as a property: place 0 scores 1 and place 3 scores 4,
      // whatever the caption says.
      QCOMPARE(radios[i]->property("score").toInt(), i + 1);
      QVERIFY(!radios[i]->isChecked());
    }
    // The group must list its buttons in the order in which they stand on the card.
    // answer_to_total() picks options by their index in the group and would otherwise give wrong
    // totals without any error.
    QCOMPARE(page.button_groups.first()->buttons(), (QList<QAbstractButton *>(radios.cbegin(), radios.cend())));
    QVERIFY(submit_button(page));
    QCOMPARE(submit_button(page)->text(), QStringLiteral("Submit"));
  }

  // The stand-in's own questionnaires: at least eight questions of four options each.
  void standin_questionnaires_open() {
    RiskAssessment page;
    // Both questionnaires are opened on the same page, so the second one also proves that the
    // first leaves nothing in the way.
    for (QPushButton *button : {capacity_button(page), appetite_button(page)}) {
      button->click();
      // value(0) yields an empty entry when no box was shown, so the failure text can be formed
      // even while the list is empty, where indexing with [0] would not be allowed.
      QVERIFY2(MessageBoxes::shown().isEmpty(), qPrintable(MessageBoxes::shown().value(0).text));
      QVERIFY(page.survey_data);
      QVERIFY(page.button_groups.size() >= 8);
      for (QButtonGroup *group : page.button_groups) QCOMPARE(group->buttons().size(), 4);
      // Returns to the cards without a submission, so that the next button is clicked from the
      // view it belongs to.
      page.show_main_view();
    }
  }

  // Long questions and options from a file give way (elided, full text as tooltip), so the
  // cards never grow past the page; "&" and markup stay plain characters.
  void long_texts_stay_within_the_page() {
    // The opened tag is left unclosed on purpose. Read as rich text it would vanish from the label
    // and turn the rest bold; read as plain text its three characters stay visible.
    const QString question = "Q <b>" + QString(300, u'q');
    const QString option = "Stocks & bonds " + QString(200, u'o');
    kelm::RiskSurvey survey;
    // One short option with an ampersand and one long option side by side: the first must not be
    // elided or given a tooltip, the second must have both.
    survey.questions.append({question, {QStringLiteral("A & B"), option, QStringLiteral("c")}});
    const Json file = kelm::write_risk_survey(survey);
    ScriptedServer store;
    store.script("/surveys/risk_assessment_survey_risk_capacity_v1.json", ScriptedReply(200, kelm::dump_json(file)));
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());
    RiskAssessment page;
    page.resize(1240, 800);
    page.show();
    capacity_button(page)->click();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    // A maximum of 0 means there is nothing to scroll to sideways, so the long texts did not widen
    // the content beyond the viewport.
    QCOMPARE(page.scroll_area->horizontalScrollBar()->maximum(), 0);
    const QList<QFrame *> cards = question_cards(page);
    QCOMPARE(cards.size(), 1);
    QLabel *question_label = cards[0]->findChildren<QLabel *>().at(1);
    QCOMPARE(question_label->textFormat(), Qt::PlainText);
    QVERIFY(question_label->text().startsWith("Q <b>"));
    QVERIFY(question_label->text().size() < question.size());
    // The <qt> wrapper makes Qt treat the tooltip as rich text, which is what lets it break a long
    // line. Because of that the text has to be escaped, or the "<b>" in it would act as a tag.
    QCOMPARE(question_label->toolTip(), "<qt>" + question.toHtmlEscaped() + "</qt>");
    const auto radios = cards[0]->findChildren<QRadioButton *>();
    // In a button caption a single "&" marks the next character as a shortcut and is not drawn.
    // Doubling it shows one ampersand, so the property holds two where the user sees one.
    QCOMPARE(radios[0]->text(), QStringLiteral("A && B"));
    // The tooltip exists to give back what was cut off; a caption that fits has none.
    QVERIFY(radios[0]->toolTip().isEmpty());
    QVERIFY(radios[1]->text().startsWith("Stocks && bonds"));
    QCOMPARE(radios[1]->toolTip(), "<qt>" + option.toHtmlEscaped() + "</qt>");
    QVERIFY(page.scroll_widget->geometry().width() <= page.scroll_area->viewport()->width());
  }

  // Questionnaires of unusual shape, on the shown page: every option lies inside its card
  // and shows its caption whole (or, when too long, elided with the whole caption as tooltip),
  // and a question with line breaks shows all its lines.
  void unusual_questionnaires_fit_their_cards_data() {
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("caption");  // "%1" is the option's number
    QTest::addColumn<QString>("question");
    QTest::newRow("4 options") << 4 << "Option %1"
                               << "Question";
    QTest::newRow("8 options") << 8 << "Option %1"
                               << "Question";
    QTest::newRow("10 options") << 10 << "Option %1"
                                << "Question";
    QTest::newRow("12 options") << 12 << "Option %1"
                                << "Question";
    // With the number 1 filled in this caption has 44 characters, far more than a twelfth share of
    // a row can hold, so it takes the branch for elided captions below. "Option 12" with its 9
    // characters counts as short.
    QTest::newRow("12 long options") << 12 << "Between %1 and twice that many years from now"
                                     << "Question";
    QTest::newRow("line breaks") << 4 << "Option %1"
                                 << "How long\ncan you wait\nfor your money?\n(years)";
    QTest::newRow("line breaks, 12 options") << 12 << "Option %1"
                                             << "First line\nsecond line\nthird line";
  }
  void unusual_questionnaires_fit_their_cards() {
    QFETCH(int, options);
    QFETCH(QString, caption);
    QFETCH(QString, question);
    kelm::RiskSurveyQuestion q;
    q.text = question;
    for (int o = 1; o <= options; ++o) q.options << caption.arg(o);
    kelm::RiskSurvey survey;
    // The same question twice: the first card is measured, and the second is there to show where
    // the next card begins.
    survey.questions = {q, q};
    ScriptedServer store;
    store.script("/surveys/risk_assessment_survey_risk_capacity_v1.json",
                 ScriptedReply(200, kelm::dump_json(kelm::write_risk_survey(survey))));
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());
    RiskAssessment page;
    page.resize(1240, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    capacity_button(page)->click();
    // Cards may become visible only after the event loop has run, so this waits. Geometry read
    // before the layout has been applied would be meaningless.
    QTRY_VERIFY(question_cards(page).size() == 2 && question_cards(page)[0]->isVisible());
    QCoreApplication::processEvents();
    QFrame *card = question_cards(page)[0];
    const QRect inside = card->rect();
    const auto describe = [&](QWidget *w) {
      const QRect at(w->mapTo(card, QPoint(0, 0)), w->size());
      return qPrintable(QStringLiteral("at %1,%2 %3x%4 in a card of %5x%6")
                            .arg(at.x())
                            .arg(at.y())
                            .arg(at.width())
                            .arg(at.height())
                            .arg(inside.width())
                            .arg(inside.height()));
    };
    const auto radios = card->findChildren<QRadioButton *>();
    QCOMPARE(radios.size(), options);
    // Reused for each button; initFrom() refreshes the state, rectangle and font metrics, and the
    // text is set by hand since initFrom() does not copy it.
    QStyleOptionButton style_option;
    for (int i = 0; i < options; ++i) {
      QRadioButton *radio = radios[i];
      QVERIFY(radio->isVisible());
      QVERIFY2(inside.contains(QRect(radio->mapTo(card, QPoint(0, 0)), radio->size())), describe(radio));
      // What is drawn beside the indicator fits the button's width.
      style_option.initFrom(radio);
      style_option.text = radio->text();
      // The style says how much width is left once the indicator and its gap are taken off.
      // Comparing with the button's full width would let a caption pass whose end is cut off.
      const QRect label_room = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &style_option, radio);
      // The doubled ampersand is drawn as one, so it is folded back before measuring; otherwise
      // the caption would seem one character wider than it is.
      QString shown = radio->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
      QVERIFY2(radio->fontMetrics().horizontalAdvance(shown) <= label_room.width(),
               qPrintable(shown + QStringLiteral(" in %1 px").arg(label_room.width())));
      const QString whole = caption.arg(i + 1);
      if (whole.size() <= 10) {
        // A short caption has room to be shown whole, however many options there are.
        QCOMPARE(shown, whole);
      } else if (shown != whole) {
        // A shortened caption must say so with an ellipsis and keep at least 12 characters.
        // "Between 10 " has 11, so with the ellipsis the number that tells the options apart is
        // still there.
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        // The tooltip is HTML. Running it through a document removes the wrapper and undoes the
        // escaping, so that the plain caption can be compared.
        QTextDocument tip;
        tip.setHtml(radio->toolTip());
        QCOMPARE(tip.toPlainText(), whole);
        // Enough of it is left to tell the options apart at a glance.
        QVERIFY2(shown.size() >= 12, qPrintable(shown));
      }
    }
    // The question: inside the card, each of its lines shown whole.
    QLabel *question_label = card->findChildren<QLabel *>().at(1);
    QVERIFY2(inside.contains(QRect(question_label->mapTo(card, QPoint(0, 0)), question_label->size())),
             describe(question_label));
    // The contents rectangle leaves out the label's margins, so the text is measured against the
    // space it can really be drawn in.
    const QRect room = question_label->contentsRect();
    // Line breaks in the text are honoured, but without a word-wrap flag a long line is not
    // folded. The measured width is therefore that of the longest line, and the height that of the
    // lines together.
    const QRect needed =
        question_label->fontMetrics().boundingRect(room, int(question_label->alignment()), question_label->text());
    QVERIFY2(needed.height() <= room.height() && needed.width() <= room.width(),
             qPrintable(QStringLiteral("%1x%2 needed, %3x%4 given")
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(room.width())
                            .arg(room.height())));
    // The label may shorten a line but must not drop one. Fewer line breaks than in the file would
    // mean that part of the question disappeared, while the height check above would still pass.
    QCOMPARE(question_label->text().count(u'\n'), question.count(u'\n'));
    // Cards stand one below the other; nothing reaches past the page's width.
    QVERIFY(question_cards(page)[1]->y() > card->geometry().bottom());
    // The usual question keeps the usual card.
    if (options <= 6 && !question.contains(u'\n')) QCOMPARE(card->height(), 150);
    QCOMPARE(page.scroll_area->horizontalScrollBar()->maximum(), 0);
    QVERIFY(page.scroll_widget->geometry().width() <= page.scroll_area->viewport()->width());
  }

  // A questionnaire opened again starts at its first question, wherever the user had
  // scrolled to before leaving.
  void reopening_scrolls_to_the_top() {
    // Ten cards of 150 pixels, the usual height for four options, need at least 1500 pixels. A
    // page 800 high leaves well over 500 to scroll, so there is a lower end to scroll to.
    ScriptedServer store;
    store.script("/surveys/risk_assessment_survey_risk_capacity_v1.json", ScriptedReply(200, survey_file(10, 4)));
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());
    RiskAssessment page;
    page.resize(1240, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    for (int round = 0; round < 2; ++round) {
      capacity_button(page)->click();
      QScrollBar *bar = page.scroll_area->verticalScrollBar();
      // The scroll range is set when the layout runs, so it is awaited first. With a range of 0
      // the value would be 0 as well, and the check that follows would prove nothing.
      QTRY_VERIFY2(bar->maximum() > 500, qPrintable(QString::number(bar->maximum())));
      QCOMPARE(bar->value(), 0);
      // Leaves the first round at the very bottom. In the second round the view has to come back
      // from there, which is the case under test.
      bar->setValue(bar->maximum());
      QCOMPARE(bar->value(), bar->maximum());
      page.back_button->click();
      QVERIFY(on_card_view(page));
    }
  }

  // The card view's frames at the sizes the page is laid out for; the card view and the
  // survey view share the one background frame.
  void card_view_sizes() {
    // The page is shown without a resize of its own, so the sizes below are those the page gives
    // itself.
    RiskAssessment page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(page.background_frame->size(), QSize(1240, 800));
    QCOMPARE(page.background_frame->pos(), QPoint(0, 0));
    // Equal minimum and maximum mean a fixed size: neither a layout nor the window can stretch the
    // frame. The same comparison is made for the capacity frame and for the container.
    QCOMPARE(page.background_frame->minimumSize(), page.background_frame->maximumSize());
    QCOMPARE(page.risk_capacity_frame->size(), QSize(520, 300));
    QCOMPARE(page.risk_appetite_frame->size(), QSize(520, 300));
    QCOMPARE(page.risk_capacity_frame->minimumSize(), page.risk_capacity_frame->maximumSize());
    auto *container = qobject_cast<QFrame *>(page.risk_capacity_frame->parentWidget());
    QVERIFY(container);
    QCOMPARE(container, page.risk_appetite_frame->parentWidget());
    // Two cards of 520 take 1040 of the 1240 pixels, which leaves 200 for the margins and the gap
    // between them.
    QCOMPARE(container->size(), QSize(1240, 350));
    QCOMPARE(container->minimumSize(), container->maximumSize());
    // Capacity on the left, appetite on the right, side by side.
    QVERIFY(page.risk_capacity_frame->geometry().right() < page.risk_appetite_frame->geometry().left());
    QCOMPARE(page.risk_capacity_frame->y(), page.risk_appetite_frame->y());
    QCOMPARE(page.subtitle_label->contentsMargins(), QMargins(60, 35, 0, 0));
    QCOMPARE(page.subtitle_label->font().pointSize(), 15);
    QVERIFY(page.subtitle_label->wordWrap());
    // These two labels are found by their wording, so changing the title or the start of the
    // footnote has to be followed here. The two leading blanks belong to the footnote's text.
    QLabel *title = nullptr;
    QLabel *footnote = nullptr;
    for (QLabel *label : page.frame_view->findChildren<QLabel *>()) {
      if (label->text() == QStringLiteral("Risk Assessment")) title = label;
      if (label->text().startsWith(QStringLiteral("  *You need"))) footnote = label;
    }
    QVERIFY(title && footnote);
    QCOMPARE(title->font().pointSize(), 24);
    QCOMPARE(title->contentsMargins(), QMargins(60, 30, 0, 0));
    QCOMPARE(footnote->contentsMargins(), QMargins(60, 0, 0, 0));
    // Title above subtitle above the cards above the footnote, all inside the frame.
    QVERIFY(title->mapTo(&page, QPoint(0, 0)).y() < page.subtitle_label->mapTo(&page, QPoint(0, 0)).y());
    // The point at y = height() is the first row below the label, hence "<=": the parts may touch
    // but not overlap.
    QVERIFY(page.subtitle_label->mapTo(&page, QPoint(0, page.subtitle_label->height())).y() <=
            container->mapTo(&page, QPoint(0, 0)).y());
    QVERIFY(container->mapTo(&page, QPoint(0, container->height())).y() <= footnote->mapTo(&page, QPoint(0, 0)).y());
    QVERIFY(footnote->mapTo(&page, QPoint(0, footnote->height())).y() <= 800);
    // The survey view's bar.
    QCOMPARE(page.progress_bar->minimumHeight(), 20);
    QCOMPARE(page.progress_bar->maximumHeight(), 20);
  }

  // Opening a questionnaire on the shown page styles each card, question and option once:
  // none is restyled by being moved into place or by its card joining a shown scroll area,
  // the first time and when the questionnaire is opened again over old cards.
  void each_card_styled_once_data() {
    // 200 questions of 12 options is the largest questionnaire the page accepts, 3000 widgets in
    // all with their cards and labels, where a second styling pass would be felt most.
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("options");
    QTest::newRow("9 of 4") << 9 << 4;
    QTest::newRow("200 of 12") << 200 << 12;
  }
  void each_card_styled_once() {
    QFETCH(int, questions);
    QFETCH(int, options);
    ScriptedServer store;
    store.script("/surveys/risk_assessment_survey_risk_capacity_v1.json",
                 ScriptedReply(200, survey_file(questions, options)));
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());
    RiskAssessment page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    for (int round = 0; round < 2; ++round) {
      // A fresh counter for each round, installed once the page itself is already on screen, so
      // that the work of showing the window stays out of it.
      StyleWork work;
      qApp->installEventFilter(&work);
      capacity_button(page)->click();
      QTRY_VERIFY(!question_cards(page).isEmpty() && question_cards(page).last()->isVisible());
      QCoreApplication::processEvents();
      // Removed before the results are read, so that the checks below cannot add to the counts.
      qApp->removeEventFilter(&work);
      const QList<QFrame *> cards = question_cards(page);
      QCOMPARE(cards.size(), questions);
      for (QFrame *card : cards) {
        QList<QWidget *> widgets = card->findChildren<QWidget *>();
        // A card holds its number, its question and its options and no helper widgets in between.
        // findChildren searches all depths, so an extra container would be counted here and has to
        // be allowed for if one is added.
        QCOMPARE(widgets.size(), 2 + options);
        widgets.prepend(card);
        for (QWidget *widget : widgets) {
          const QString what =
              QStringLiteral("%1 \"%2\" in card %3")
                  .arg(QString::fromLatin1(widget->metaObject()->className()), widget->property("text").toString(),
                       cards.first()->findChild<QLabel *>()->text());
          // Exactly one: 0 would mean the widget was not styled while it was being watched, 2 that
          // the work was done twice.
          QVERIFY2(work.polished.value(widget) == 1, qPrintable(what));
          QVERIFY2(work.restyled.value(widget) == 0,
                   qPrintable(what + QStringLiteral(" restyled %1 times").arg(work.restyled.value(widget))));
        }
      }
      // Leaves by the button a user has, so that the second round opens the questionnaire over the
      // cards of the first.
      page.back_button->click();
    }
  }

  // Tab runs from "< Back" through the options, question by question and left to right,
  // to Submit, also after the questionnaire was opened again over old cards.
  void tab_order_runs_through_the_options() {
    ScriptedServer store;
    store.script("/surveys/risk_assessment_survey_risk_capacity_v1.json", ScriptedReply(200, survey_file(3, 4)));
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());
    RiskAssessment page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The expected order has 14 entries: Back, three times four options, and Submit. The options
    // carry the same names on each card, so a wrong step shows up as a break in the run from 1 to
    // 4.
    QStringList expected{QStringLiteral("< Back")};
    for (int q = 0; q < 3; ++q)
      for (int o = 1; o <= 4; ++o) expected << QStringLiteral("Option %1").arg(o);
    expected << QStringLiteral("Submit");
    for (int round = 0; round < 2; ++round) {
      capacity_button(page)->click();
      QTRY_VERIFY(submit_button(page) && submit_button(page)->isVisible());
      QStringList order;
      // The focus chain is a ring through the widgets of the window, labels and hidden buttons
      // included. The walk starts at Back, keeps only visible buttons, and ends when it is back
      // where it began.
      QWidget *widget = page.back_button;
      do {
        if (auto *button = qobject_cast<QAbstractButton *>(widget); button && button->isVisible())
          order << button->text();
        widget = widget->nextInFocusChain();
      } while (widget && widget != page.back_button);
      QCOMPARE(order, expected);
      page.back_button->click();
    }
  }

  // Reopening starts afresh: new cards, no answers, the bar at 0, the old cards gone.
  void reopening_resets_the_questionnaire() {
    RiskAssessment page;
    capacity_button(page)->click();
    answer_all(page, 1);
    finish_animation(page);
    QCOMPARE(page.progress_bar->value(), 100);
    const QList<QFrame *> old_cards = question_cards(page);
    // A QPointer turns null when its widget is destroyed, so the old cards can be asked about
    // later without touching freed memory.
    QList<QPointer<QFrame>> watched(old_cards.cbegin(), old_cards.cend());
    // Change an answer so that the bar is on its way when the questionnaire is left.
    page.button_groups.first()->buttons().at(2)->click();
    // The changed answer leaves the share at 100 percent, and still the bar is set in motion
    // again. That makes it a good moment to leave: a movement that was not stopped would write 100
    // into the next questionnaire's bar.
    QCOMPARE(page.progress_animation->state(), QAbstractAnimation::Running);

    page.back_button->click();
    QVERIFY(on_card_view(page));
    appetite_button(page)->click();
    QCOMPARE(page.survey_title->text(), QStringLiteral("Risk Appetite Survey"));
    QCOMPARE(page.progress_bar->value(), 0);
    // Nothing carries the bar on from the earlier questionnaire.
    QVERIFY(page.progress_animation->state() != QAbstractAnimation::Running);
    QCOMPARE(page.answered_count(), 0);
    // Objects handed to deleteLater() stay alive until this event is delivered, which otherwise
    // happens once control returns to the event loop. Sending it by hand makes the check of the
    // old cards independent of that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto &card : watched) QVERIFY(card.isNull());
    // One card per group: old cards still inside the page would make the first number larger.
    QCOMPARE(question_cards(page).size(), page.button_groups.size());
  }

  // ---- progress -------------------------------------------------------------------------

  void progress_follows_answers_data() {
    QTest::addColumn<int>("questions");
    QTest::addColumn<QList<int>>("percents");  // after answering the 1st, 2nd, ... question
    // Percentages are cut, not rounded: two of three is 66.7 and gives 66, one of eight is 12.5
    // and gives 12, three of eight is 37.5 and gives 37. The last answer must still reach 100.
    QTest::newRow("3 questions") << 3 << QList<int>{33, 66, 100};
    QTest::newRow("8 questions") << 8 << QList<int>{12, 25, 37, 50, 62, 75, 87, 100};
    QTest::newRow("1 question") << 1 << QList<int>{100};
  }
  void progress_follows_answers() {
    QFETCH(int, questions);
    QFETCH(QList<int>, percents);
    ScriptedServer store;
    store.script("/surveys/risk_assessment_survey_risk_capacity_v1.json",
                 ScriptedReply(200, survey_file(questions, 4)));
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());
    RiskAssessment page;
    capacity_button(page)->click();
    // The animation is created by the first answer. Opening a questionnaire on a fresh page makes
    // none.
    QVERIFY(!page.progress_animation);
    for (int q = 0; q < questions; ++q) {
      // Noted before the click, as each movement has to begin where the bar stands and not at
      // zero.
      const int before = page.progress_bar->value();
      page.button_groups[q]->buttons().at(2)->click();
      QVERIFY(page.progress_animation);
      QCOMPARE(page.progress_animation->duration(), 500);
      QCOMPARE(page.progress_animation->startValue().toInt(), before);
      QCOMPARE(page.progress_animation->endValue().toInt(), percents[q]);
      QCOMPARE(page.progress_animation->state(), QAbstractAnimation::Running);
      // Brings the bar to its end value at once. Without this the comparison below would read a
      // value somewhere on the way.
      finish_animation(page);
      QCOMPARE(page.progress_bar->value(), percents[q]);
      QCOMPARE(page.progress_bar->text(), QStringLiteral("Progress: %1%").arg(percents[q]));
    }
  }

  // The percentage stays readable over both parts of the bar: white figures on the dark
  // chunk, dark figures on the light track.
  void progress_text_readable_on_both_parts_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("light_figures");
    QTest::addColumn<bool>("dark_figures");
    QTest::newRow("empty") << 0 << false << true;
    QTest::newRow("full") << 100 << true << false;
  }
  void progress_text_readable_on_both_parts() {
    QFETCH(int, percent);
    QFETCH(bool, light_figures);
    QFETCH(bool, dark_figures);
    RiskAssessment page;
    capacity_button(page)->click();
    // The window is not shown, so the bar gets a known size by hand; grab() renders it all the
    // same. 400 pixels leave the middle third wide enough for the text.
    page.progress_bar->resize(400, 20);
    page.progress_bar->setValue(percent);
    QCOMPARE(page.progress_bar->text(), QStringLiteral("Progress: %1%").arg(percent));
    const QImage image = page.progress_bar->grab().toImage();
    // The middle row of the middle third, where the figures are.
    int light = 0;
    int dark = 0;
    // At 400 pixels this runs from x = 133 to 265. The figures are centred, so some column in this
    // stretch must cross one of their strokes.
    for (int x = image.width() / 3; x < 2 * image.width() / 3; ++x) {
      const QColor c = image.pixelColor(x, image.height() / 2);
      // The limits also bind the colours behind the figures. An empty bar must yield no light
      // pixel, so its track has to stay at a lightness of 240 or below; a full bar must yield no
      // dark one, so its chunk has to stay at 60 or above.
      if (c.red() > 200 && c.green() > 200 && c.blue() > 200 && c.lightness() > 240) ++light;
      if (c.lightness() < 60) ++dark;
    }
    QCOMPARE(light > 0, light_figures);
    QCOMPARE(dark > 0, dark_figures);
  }

  // Changing an answer keeps the share; a change while the bar moves stops it where it
  // stands and moves on from there.
  void changing_an_answer_mid_way() {
    ScriptedServer store;
    store.script("/surveys/risk_assessment_survey_risk_capacity_v1.json", ScriptedReply(200, survey_file(3, 4)));
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());
    RiskAssessment page;
    capacity_button(page)->click();
    page.button_groups[0]->buttons().at(0)->click();
    // Half of the 500 ms. The value is checked only to lie between 0 and 33, because where exactly
    // it stands depends on the easing curve.
    page.progress_animation->setCurrentTime(250);
    const int midway = page.progress_bar->value();
    QVERIFY(midway > 0 && midway < 33);
    // Watches the running animation without owning it, so that its release can be seen after the
    // page has replaced it.
    QPointer<QPropertyAnimation> first = page.progress_animation.get();

    // The same question answered differently: one of three is still 33 percent, so the end stays
    // the same while the start becomes the value the bar had reached.
    page.button_groups[0]->buttons().at(3)->click();
    QVERIFY(first.isNull());  // released once replaced
    QCOMPARE(page.progress_animation->startValue().toInt(), midway);
    QCOMPARE(page.progress_animation->endValue().toInt(), 33);
    finish_animation(page);
    QCOMPARE(page.progress_bar->value(), 33);
    QCOMPARE(page.answered_count(), 1);
  }

  // ---- submissions ----------------------------------------------------------------------

  void incomplete_submission_is_refused() {
    // The notice has to come before anything is saved. Besides its wording, this checks that the
    // store holds no key at all and that the other answers are still there for the user to
    // complete.
    RiskAssessment page;
    appetite_button(page)->click();
    answer_all(page, 3);
    // An exclusive group refuses to uncheck its checked button, so exclusiveness is switched off
    // for a moment. Answering all but one from the start would be the other way to get here.
    page.button_groups.last()->setExclusive(false);
    page.button_groups.last()->checkedButton()->setChecked(false);
    page.button_groups.last()->setExclusive(true);
    QSignalSpy completed(&page, &RiskAssessment::risk_assessment_completed_signal);

    submit_button(page)->click();
    QCOMPARE(CustomDialog::shown().size(), 1);
    const auto notice = CustomDialog::shown().first();
    QCOMPARE(notice.image_path, QStringLiteral("images/talk-warning.png"));
    QCOMPARE(notice.title, QStringLiteral("You cannot submit"));
    QCOMPARE(notice.message, QStringLiteral("Incomplete"));
    QCOMPARE(notice.button_text, QStringLiteral("OK"));
    QVERIFY(on_survey_view(page));
    QCOMPARE(page.answered_count(), page.total_count() - 1);
    QVERIFY(Store::credentials().raw().allKeys().isEmpty());
    QCOMPARE(completed.count(), 0);
    QCOMPARE(appetite_button(page)->text(), QStringLiteral("Take Survey"));
  }

  // The whole road: appetite first, then capacity, then a reassessment.
  void submissions_store_levels_and_signal() {
    // The order matters: each step checks what the previous one left in the store, on the cards
    // and in the list of notices.
    RiskAssessment page;
    QStringList seen_at_signal;
    // Sender and receiver live in one thread, so the function runs inside the emit. The text it
    // builds is therefore a picture of the page and the store at that very moment, not of the
    // state after the submission.
    connect(&page, &RiskAssessment::risk_assessment_completed_signal, &page, [&] {
      // The receivers run before the page leaves the questionnaire, with the level
      // already stored and shown.
      seen_at_signal << QStringLiteral("%1|%2|%3")
                            .arg(on_survey_view(page) ? "survey" : "cards", Store::credentials().text(keys::risk_level),
                                 page.subtitle_label->text());
    });

    appetite_button(page)->click();
    answer_all(page, 3);
    submit_button(page)->click();
    {
      Store s = Store::credentials();
      QCOMPARE(s.text(keys::risk_appetite_level), QStringLiteral("High"));
      QCOMPARE(s.text(keys::risk_appetite_status), QStringLiteral("complete"));
      // One finished questionnaire gives no overall level, and nothing is written under the other
      // questionnaire's keys. An absent key is asked for here, not an empty value.
      QVERIFY(!s.contains(keys::risk_level));
      QVERIFY(!s.contains(keys::risk_capacity_level));
      QVERIFY(!s.contains(keys::risk_capacity_status));
    }
    QCOMPARE(CustomDialog::shown().size(), 1);
    QCOMPARE(CustomDialog::shown()[0].title, QStringLiteral("Your risk appetite is"));
    QCOMPARE(CustomDialog::shown()[0].message, QStringLiteral("High"));
    QCOMPARE(CustomDialog::shown()[0].button_text, QStringLiteral("Done"));
    QCOMPARE(CustomDialog::shown()[0].image_path, QStringLiteral("images/risk_level3.png"));
    QCOMPARE(appetite_button(page)->text(), QStringLiteral("Reassess"));
    QCOMPARE(capacity_button(page)->text(), QStringLiteral("Take Survey"));
    QCOMPARE(page.subtitle_label->text(), kInitialSubtitle);
    QVERIFY(seen_at_signal.isEmpty());
    QVERIFY(on_card_view(page));

    capacity_button(page)->click();
    // An average of 2 per question. With eight questions the total is 16: the helper gives 4, 4, 3
    // and five times 1. The answers are mixed, so the level has to come from the sum and not from
    // one repeated choice.
    answer_to_total(page, static_cast<int>(page.button_groups.size()) * 2);  // Medium
    submit_button(page)->click();
    {
      Store s = Store::credentials();
      QCOMPARE(s.text(keys::risk_capacity_level), QStringLiteral("Medium"));
      QCOMPARE(s.text(keys::risk_capacity_status), QStringLiteral("complete"));
      QCOMPARE(s.text(keys::risk_level), QStringLiteral("Medium"));
    }
    QCOMPARE(CustomDialog::shown().size(), 2);
    QCOMPARE(CustomDialog::shown()[1].title, QStringLiteral("Your risk capacity is"));
    QCOMPARE(CustomDialog::shown()[1].message, QStringLiteral("Medium"));
    QCOMPARE(CustomDialog::shown()[1].image_path, QStringLiteral("images/risk_level2.png"));
    // The list has exactly one entry, so the first submission did not signal. Appetite High and
    // capacity Medium give Medium, the lower of the two.
    QCOMPARE(seen_at_signal, QStringList{"survey|Medium|Your current risk level is Medium"});
    QVERIFY(on_card_view(page));
    QCOMPARE(capacity_button(page)->text(), QStringLiteral("Reassess"));
    QVERIFY(!page.risk_level_image_label->pixmap().isNull());

    // Reassessing appetite as Low lowers the overall level and signals again.
    appetite_button(page)->click();
    // First options throughout make appetite Low, while the stored capacity is still Medium. The
    // overall level has to be worked out again and not kept from the first time.
    answer_all(page, 0);
    submit_button(page)->click();
    QCOMPARE(Store::credentials().text(keys::risk_appetite_level), QStringLiteral("Low"));
    QCOMPARE(Store::credentials().text(keys::risk_level), QStringLiteral("Low"));
    QCOMPARE(seen_at_signal.size(), 2);
    QCOMPARE(seen_at_signal.last(), QStringLiteral("survey|Low|Your current risk level is Low"));
    QCOMPARE(page.risk_level, std::optional<QString>(QStringLiteral("Low")));
  }

  // The overall level is the lower of the two, whichever questionnaire comes last.
  void overall_level_is_the_lower_data() {
    QTest::addColumn<int>("appetite_place");
    QTest::addColumn<int>("capacity_place");
    QTest::addColumn<bool>("appetite_last");
    QTest::addColumn<QString>("overall");
    const char *names[] = {"Low", "Medium", "High"};
    const int places[] = {0, 1, 3};  // all first: Low; all second: Medium; all fourth: High
    // The names stand in rising order, so the smaller index is the lower level. The parity of a +
    // c alternates which questionnaire comes last: five of the nine rows end with appetite, four
    // with capacity.
    for (int a = 0; a < 3; ++a)
      for (int c = 0; c < 3; ++c)
        QTest::addRow("appetite %s, capacity %s", names[a], names[c])
            << places[a] << places[c] << ((a + c) % 2 == 0) << QString::fromLatin1(names[std::min(a, c)]);
  }
  void overall_level_is_the_lower() {
    QFETCH(int, appetite_place);
    QFETCH(int, capacity_place);
    QFETCH(bool, appetite_last);
    QFETCH(QString, overall);
    RiskAssessment page;
    QSignalSpy completed(&page, &RiskAssessment::risk_assessment_completed_signal);
    // A complete submission ends on the card view, which is what allows two calls one after the
    // other.
    auto take = [&](QPushButton *button, int place) {
      button->click();
      answer_all(page, place);
      submit_button(page)->click();
    };
    if (appetite_last) {
      take(capacity_button(page), capacity_place);
      take(appetite_button(page), appetite_place);
    } else {
      take(appetite_button(page), appetite_place);
      take(capacity_button(page), capacity_place);
    }
    // The first submission alone must not signal, so two submissions give one signal.
    QCOMPARE(completed.count(), 1);
    QCOMPARE(Store::credentials().text(keys::risk_level), overall);
    QCOMPARE(page.subtitle_label->text(), QStringLiteral("Your current risk level is ") + overall);
  }

  // Scores are measured against the options each question has.
  void levels_from_questionnaires_of_other_shapes_data() {
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("level");
    // The place counts from 0. Six questions of two options, all answered first, score 6 of at
    // most 12 and must be Low, while half of the maximum on four-option questions is Medium
    // elsewhere in these tests. The share of the maximum alone therefore cannot decide the level;
    // the lowest possible score has to be considered too.
    QTest::newRow("two options, all second") << 6 << 2 << 1 << "High";
    QTest::newRow("two options, all first") << 6 << 2 << 0 << "Low";
    QTest::newRow("five options, all fifth") << 5 << 5 << 4 << "High";
    QTest::newRow("five options, all first") << 5 << 5 << 0 << "Low";
    QTest::newRow("five options, all third") << 5 << 5 << 2 << "Medium";
    // With no question there is nothing left unanswered, so the submission goes through. The level
    // must come out as Low without a division by the number of questions.
    QTest::newRow("no questions") << 0 << 4 << 0 << "Low";
  }
  void levels_from_questionnaires_of_other_shapes() {
    QFETCH(int, questions);
    QFETCH(int, options);
    QFETCH(int, place);
    QFETCH(QString, level);
    ScriptedServer store;
    store.script("/surveys/risk_assessment_survey_risk_appetite_v1.json",
                 ScriptedReply(200, survey_file(questions, options)));
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());
    RiskAssessment page;
    appetite_button(page)->click();
    QCOMPARE(question_cards(page).size(), questions);
    if (questions > 0)
      answer_all(page, place);
    else
      QCOMPARE(page.progress_bar->value(), 0);
    // For the row without questions this is the first thing clicked after opening, so it also
    // shows that Submit is present when there are no cards.
    submit_button(page)->click();
    QCOMPARE(Store::credentials().text(keys::risk_appetite_level), level);
    QCOMPARE(Store::credentials().text(keys::risk_appetite_status), QStringLiteral("complete"));
  }

  // Band boundaries through the page: ten four-option questions.
  void ten_question_boundaries_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("level");
    // The rows sit on both sides of each border, 13 and 14, then 26 and 27, out of a possible 10
    // to 40. A border moved by a single point fails one of them.
    QTest::newRow("13") << 13 << "Low";
    QTest::newRow("14") << 14 << "Medium";
    QTest::newRow("26") << 26 << "Medium";
    QTest::newRow("27") << 27 << "High";
  }
  void ten_question_boundaries() {
    QFETCH(int, total);
    QFETCH(QString, level);
    ScriptedServer store;
    store.script("/surveys/risk_assessment_survey_risk_capacity_v1.json", ScriptedReply(200, survey_file(10, 4)));
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());
    RiskAssessment page;
    capacity_button(page)->click();
    // For 27 the helper has 17 points to hand out beyond the first ten: five questions get the
    // fourth option, one the third, and four the first. 20 + 3 + 4 = 27.
    answer_to_total(page, total);
    // Both calculations are called on the same answers without submitting, which shows that the
    // two questionnaires use the same borders and that nothing needs to be stored for this.
    QCOMPARE(page.calculate_risk_capacity_level(), level);
    QCOMPARE(page.calculate_risk_appetite_level(), level);
  }

  // A level of the other questionnaire changed from outside: no overall level, no signal,
  // the user is told and stays on the questionnaire.
  void unreadable_stored_level_stops_at_ranking() {
    // The status says complete, so the page goes on to rank both levels, but "Very High" has no
    // place in the ranking.
    store_value(keys::risk_capacity_status, QStringLiteral("complete"));
    store_value(keys::risk_capacity_level, QStringLiteral("Very High"));
    RiskAssessment page;
    QSignalSpy completed(&page, &RiskAssessment::risk_assessment_completed_signal);
    appetite_button(page)->click();
    answer_all(page, 0);
    submit_button(page)->click();
    // The answer just given is saved before the ranking is tried, so it is kept although the
    // overall level cannot be formed.
    QCOMPARE(Store::credentials().text(keys::risk_appetite_level), QStringLiteral("Low"));
    QVERIFY(!Store::credentials().contains(keys::risk_level));
    QCOMPARE(completed.count(), 0);
    QVERIFY(on_survey_view(page));
    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Data Error"));
  }

  // ---- restart --------------------------------------------------------------------------

  void page_after_restart_shows_stored_levels() {
    {
      // This page is gone before the file is read, so nothing below can come from values it still
      // holds.
      RiskAssessment page;
      appetite_button(page)->click();
      answer_all(page, 3);
      submit_button(page)->click();
      capacity_button(page)->click();
      answer_all(page, 1);
      submit_button(page)->click();
    }
    // What reached the file on disk, as a new process would read it.
    const QString path = Store::credentials().raw().fileName();
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // Read as raw text, past the store's own reading code, so that the key names and the spelling
    // of the values on disk are fixed as well. Changing either would orphan what users have
    // already saved.
    const QByteArray ini = file.readAll();
    for (const char *line : {"Risk_Appetite_Level=High", "Risk_Appetite_Status=complete", "Risk_Capacity_Level=Medium",
                             "Risk_Capacity_Status=complete", "Risk_Level=Medium"})
      QVERIFY2(ini.contains(line), line);

    // A second page stands in for the restarted program: it gets no answers and no signal, so what
    // it shows has to come from the store.
    RiskAssessment page;
    QVERIFY(on_card_view(page));
    QCOMPARE(page.subtitle_label->text(), QStringLiteral("Your current risk level is Medium"));
    QVERIFY(!page.risk_level_image_label->pixmap().isNull());
    QCOMPARE(capacity_button(page)->text(), QStringLiteral("Reassess"));
    QCOMPARE(appetite_button(page)->text(), QStringLiteral("Reassess"));
    QCOMPARE(page.risk_appetite_status, QStringLiteral("complete"));
  }

  // A store that cannot be written: the user is told, no result notice, no signal.
  void failed_store_write_is_reported() {
    const QString path = Store::credentials().raw().fileName();
    // The result is not checked, as it does not matter whether the file existed. What counts is
    // that the name is free for the folder created next; a folder cannot be opened for writing as
    // a file.
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path));  // a folder where the file should be
    {
      RiskAssessment page;
      QSignalSpy completed(&page, &RiskAssessment::risk_assessment_completed_signal);
      appetite_button(page)->click();
      answer_all(page, 3);
      submit_button(page)->click();
      QCOMPARE(MessageBoxes::shown().size(), 1);
      QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Save Failed"));
      QVERIFY(CustomDialog::shown().isEmpty());
      // The page's own status must not run ahead of the store. Were it already "complete", the
      // card would offer "Reassess" for a result that was not kept.
      QCOMPARE(page.risk_appetite_status, QStringLiteral("incomplete"));
      QCOMPARE(appetite_button(page)->text(), QStringLiteral("Take Survey"));
      // Staying on the questionnaire keeps the answers, so the user can submit again once the
      // cause is gone. That is what the second half of this test does.
      QVERIFY(on_survey_view(page));
      QCOMPARE(completed.count(), 0);

      // Once the store can be written again, the same page saves.
      QVERIFY(QDir(path).removeRecursively());
      // The first box has been checked; emptying the list lets the next check ask for no box at
      // all.
      MessageBoxes::clear_shown();
      // Submitted without answering again: the answers chosen before the failed attempt must still
      // be there.
      submit_button(page)->click();
      QVERIFY2(MessageBoxes::shown().isEmpty(), qPrintable(MessageBoxes::shown().value(0).text));
      QCOMPARE(CustomDialog::shown().size(), 1);
      QCOMPARE(page.risk_appetite_status, QStringLiteral("complete"));
      QVERIFY(on_card_view(page));
    }
    // Read through a newly opened store after the page is gone, so this is what was saved and not
    // what the page remembered.
    QCOMPARE(Store::credentials().text(keys::risk_appetite_level), QStringLiteral("High"));
  }

  // ---- failures of fetching and reading -------------------------------------------------

  void unusable_questionnaire_files_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("hang");
    QTest::addColumn<QString>("message");
    // A reply with an error status is reported by its number and its body is ignored, whether that
    // is JSON or HTML. Faults found while fetching or reading use the other prefix, "An error
    // occurred: ".
    QTest::newRow("404") << 404 << QByteArray(R"({"error": "Not found"})") << false << "Failed to load survey: 404";
    QTest::newRow("500") << 500 << QByteArray("<html>oops</html>") << false << "Failed to load survey: 500";
    QTest::newRow("not JSON") << 200 << QByteArray("<html></html>") << false
                              << "An error occurred: the questionnaire is not valid JSON";
    QTest::newRow("a list") << 200 << QByteArray("[1, 2]") << false
                            << "An error occurred: the questionnaire is not a JSON object";
    // The first question is in order, so the message has to name the right one, counted from 1 as
    // on the cards.
    QTest::newRow("second question without options")
        << 200 << QByteArray(R"({"questions": [{"text": "A", "options": [{"text": "a"}]}, {"text": "B"}]})") << false
        << "An error occurred: question 2 has no \"options\" list";
    QTest::newRow("no reply in time") << 200 << QByteArray() << true << "An error occurred: The request timed out";
    // Beyond a bound: refused before a card is built, and said to be too large, not damaged.
    const QString large = QStringLiteral("An error occurred: the questionnaire is too large to show: ");
    // About 18 million bytes against a limit of 8 388 608. This file also has far too many
    // questions, so the message shows that the size is checked before the questions are counted.
    QTest::newRow("20 000 questions, 17 MB")
        << 200 << large_survey_file(20000, 4, 800) << false << large + "the file is larger than 8 MiB";
    // Small enough as a file, so it gets past the size limit and is refused for its number of
    // questions.
    QTest::newRow("1000 questions") << 200 << survey_file(1000, 4) << false
                                    << large + "it has 1000 questions, at most 200 can be shown";
    QTest::newRow("13 options") << 200 << survey_file(3, 13) << false
                                << large + "question 1 has 13 options, at most 12 can be shown";
    // Some 200 000 bytes in two questions of few options: each other limit is kept, and only the
    // length of a text is over. Both texts are too long, and the first one is named.
    QTest::newRow("a question of 100 000 characters")
        << 200 << large_survey_file(2, 4, 100000) << false
        << large + "the text of question 1 is longer than 2000 characters";
  }
  void unusable_questionnaire_files() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, hang);
    QFETCH(QString, message);
    ScriptedServer store;
    ScriptedReply reply(status, body);
    reply.hang = hang;
    store.script("/surveys/risk_assessment_survey_risk_capacity_v1.json", reply);
    // The other questionnaire is always in order. It is opened at the end, to show that a failure
    // does not leave the page unusable.
    store.script("/surveys/risk_assessment_survey_risk_appetite_v1.json", ScriptedReply(200, survey_file(2, 4)));
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());
    // Only the row that waits for a reply that never comes is made to give up early.
    if (hang) qputenv("KELM_REQUEST_TIMEOUT_MS", "300");

    RiskAssessment page;
    capacity_button(page)->click();
    // Exactly one box, so a failure is not reported once by the fetch and once more by the page.
    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(MessageBoxes::shown()[0].kind, kelm::ui::BoxKind::Critical);
    QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Error"));
    QCOMPARE(MessageBoxes::shown()[0].text, message);
    // Nothing half built; the cards are back and still work.
    QVERIFY(on_card_view(page));
    QVERIFY(question_cards(page).isEmpty());
    // Groups and cards are checked separately: groups left behind without cards would still count
    // as questions to be answered.
    QVERIFY(page.button_groups.isEmpty());
    QVERIFY(!page.survey_data);
    QVERIFY(Store::credentials().raw().allKeys().isEmpty());
    appetite_button(page)->click();
    // Still one box, the earlier one: opening the intact questionnaire adds none.
    QCOMPARE(MessageBoxes::shown().size(), 1);
    QVERIFY(on_survey_view(page));
    QCOMPARE(question_cards(page).size(), 2);
  }

  void unreachable_store() {
    // Listening on port 0 lets the system pick a free port. Once the socket is closed nobody
    // listens there, so a connection is refused quickly and no fixed port number has to be assumed
    // unused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("KELM_SURVEY_BASE_URL", QStringLiteral("http://127.0.0.1:%1/surveys").arg(port).toUtf8());
    RiskAssessment page;
    appetite_button(page)->click();
    QCOMPARE(MessageBoxes::shown().size(), 1);
    // Only the prefix is compared, since the rest is the network layer's own wording. The next
    // check makes sure that some reason does follow it.
    QVERIFY2(MessageBoxes::shown()[0].text.startsWith(QStringLiteral("An error occurred: ")),
             qPrintable(MessageBoxes::shown()[0].text));
    QVERIFY(MessageBoxes::shown()[0].text.size() > QStringLiteral("An error occurred: ").size());
    QVERIFY(on_card_view(page));
  }

  // A failed reopening leaves the earlier survey data as it was.
  void failed_reload_keeps_last_survey_data() {
    ScriptedServer store;
    store.script("/surveys/risk_assessment_survey_risk_appetite_v1.json", ScriptedReply(200, survey_file(3, 4)));
    qputenv("KELM_SURVEY_BASE_URL", (store.base_url() + "/surveys").toUtf8());
    RiskAssessment page;
    appetite_button(page)->click();
    // Three questions now, so that the data can be recognised again after the failed attempt.
    QCOMPARE(page.survey_data->questions.size(), 3);
    page.show_main_view();
    capacity_button(page)->click();  // not scripted: 404
    QCOMPARE(MessageBoxes::shown().value(0).text, QStringLiteral("Failed to load survey: 404"));
    // Data is replaced only by a questionnaire that was read successfully. On a page that had not
    // loaded one before, the same failure leaves survey_data empty.
    QVERIFY(page.survey_data);
    QCOMPARE(page.survey_data->questions.size(), 3);
  }

  // ---- the notice -----------------------------------------------------------------------

  void notice_layout_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("shown");
    // The picture is fitted into 50 by 50 with its proportions kept, and small ones are enlarged.
    // 300 by 200 becomes 50 by 33 (33.3 cut), 100 by 400 becomes 12 by 50 (12.5 cut).
    QTest::newRow("square, larger") << QSize(200, 200) << QSize(50, 50);
    QTest::newRow("square, smaller") << QSize(20, 20) << QSize(50, 50);
    QTest::newRow("wide") << QSize(300, 200) << QSize(50, 33);
    QTest::newRow("tall") << QSize(100, 400) << QSize(12, 50);
  }
  void notice_layout() {
    QFETCH(QSize, picture);
    QFETCH(QSize, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    QImage image(picture, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled before being saved.
    image.fill(Qt::red);
    QVERIFY(image.save(path));
    // The button text is left out to get its default. One font of 24 points goes in, and the
    // title, the message and the button each have their own smaller size, checked below.
    CustomDialog notice(path, QStringLiteral("Your risk appetite is"), QStringLiteral("High"), QFont("Arial", 24));
    QCOMPARE(notice.size(), QSize(300, 300));
    QVERIFY(notice.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(notice.button->text(), QStringLiteral("Done"));  // the default
    QCOMPARE(notice.image_label->pixmap().size(), shown);
    QCOMPARE(notice.title_label->font().pointSize(), 16);
    QCOMPARE(notice.message_label->font().pointSize(), 19);
    QCOMPARE(notice.button->font().pointSize(), 12);
    QCOMPARE(notice.button->size(), QSize(100, 40));
  }

  void notice_without_picture_and_with_long_text() {
    // Far wider than the 300-pixel notice in a large font. Without shortening it would push the
    // button out of the window or widen the notice.
    const QString long_level = QString(200, u'M');
    CustomDialog notice(QStringLiteral("images/no-such-picture.png"), QStringLiteral("<b>Title</b>"), long_level,
                        QFont("Arial", 24), QStringLiteral("OK"));
    QVERIFY(notice.image_label->pixmap().isNull());
    QCOMPARE(notice.title_label->textFormat(), Qt::PlainText);
    QCOMPARE(notice.title_label->text(), QStringLiteral("<b>Title</b>"));
    // The tooltip gives the full level back. It needs no escaping here, as the text consists of
    // plain letters.
    QCOMPARE(notice.message_label->toolTip(), "<qt>" + long_level + "</qt>");
    QVERIFY(notice.message_label->text().size() < long_level.size());
    // Shown so that the layout is carried out; before that the button's position says nothing.
    notice.show();
    // right() is the last column the button covers, so "< 300" means that it lies wholly inside
    // the 300-pixel window. The same goes for bottom().
    QVERIFY(notice.button->geometry().right() < 300);
    QVERIFY(notice.button->geometry().bottom() < 300);
    // The button closes it.
    notice.button->click();
    QCOMPARE(notice.result(), int(QDialog::Accepted));
  }
};

// Creates the QApplication that widgets need and runs the private slots in the order of their
// declaration. The .moc include after it is required because the Q_OBJECT class is defined in this
// source file; without it the class's meta-object code would not be linked in.
QTEST_MAIN(TestRiskAssessment)
#include "tst_risk_assessment.moc"
