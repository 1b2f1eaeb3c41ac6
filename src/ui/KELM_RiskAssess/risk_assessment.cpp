#include "KELM_RiskAssess/risk_assessment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayoutItem>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizePolicy>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "KELM_RiskAssess/custom_dialog.h"
#include "core/config.h"
#include "core/text_bounds.h"
#include "services/service_client.h"
#include "ui/common/elided_text.h"
#include "ui/common/fonts.h"
#include "ui/common/message_boxes.h"
#include "ui/common/pictures.h"
#include "ui/common/placement.h"
#include "ui/common/button_style.h"

namespace kelm {
namespace {

constexpr char kComplete[] = "complete";
constexpr char kIncomplete[] = "incomplete";
constexpr char kCapacityButton[] = "risk_capacity_button";
constexpr char kAppetiteButton[] = "risk_appetite_button";
constexpr char kScoreProperty[] = "score";

const QString kInitialSubtitle = QStringLiteral(
    "The surveys are designed to assess your risk level from two different dimensions, after completion of the "
    "surveys, you'll be able to know your risk level");

const QString kCardStyle = QStringLiteral(
    "background: qlineargradient(spread: pad, x1:0, y1:0, x2:0, y2:1, "
    "stop:0 rgba(62, 66, 73, 255), stop:1 rgba(132, 139, 154, 150));");
// The card's gradient reaches the button too and would put dark text on dark slate: the
// button gets a light face of its own.
const QString kCardButtonStyle =
    QStringLiteral(
        "QPushButton { background-color: #F2F2F2; color: #2C2C2C; border-radius: 10px; padding: 10px 20px; "
        "font-size: 14px; }"
        "QPushButton:hover { background-color: #5A5A5A; color: white; }") +
    QString::fromLatin1(ui::kDisabledButtonRule);
const QString kProgressStyle = QStringLiteral(
    "QProgressBar { background-color: #E5E5E5; border: 1px solid #A5A5A5; border-radius: 5px; "
    "text-align: center; }"
    "QProgressBar::chunk { background-color: rgb(100, 100, 100); width: 10px; margin: 0px; }");
// The style sheet draws the percentage in one colour over both the light track and the dark
// chunk, so past the middle black figures sit on dark grey. This bar draws the track and the
// chunk through the style and then the text itself: dark over the track, white over the chunk.
class TwoToneProgressBar : public QProgressBar {
 protected:
  void paintEvent(QPaintEvent *) override {
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const QString label = option.text;
    option.textVisible = false;
    painter.drawControl(QStyle::CE_ProgressBar, option);
    if (!isTextVisible() || label.isEmpty()) return;

    const QRect area = rect();
    const qint64 span = qint64(maximum()) - minimum();
    const qint64 done = qint64(value()) - minimum();
    const int filled = span > 0 ? int(std::clamp<qint64>(area.width() * done / span, 0, area.width())) : 0;
    painter.setFont(font());
    painter.setClipRect(QRect(area.left() + filled, area.top(), area.width() - filled, area.height()));
    painter.setPen(QColor(Qt::black));
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, label);
    if (filled > 0) {
      painter.setClipRect(QRect(area.left(), area.top(), filled, area.height()));
      painter.setPen(QColor(Qt::white));
      painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, label);
    }
  }
};

const QString kQuestionCardStyle = QStringLiteral("background-color: #E5F2FF; border-radius: 10px; margin: 10px;");
const QString kSubmitStyle = QStringLiteral(
                                 "QPushButton { background-color: #2C2C2C; color: white; border-radius: 25px; }"
                                 "QPushButton:hover { background-color: #5A5A5A; }") +
                             QString::fromLatin1(ui::kDisabledButtonRule);

// Room beside a question card's number for the question and its options.
constexpr int kQuestionTextWidth = 880;
// Up to this many options stand in one row; more are spread evenly over further rows, so
// that a caption keeps room to be read instead of shrinking to a few letters.
constexpr int kOptionsPerRow = 6;
constexpr int kOptionSpacing = 6;

// Each line of a question from the file kept as a line of its own; a line too long for the
// card gives way, and the whole question is then its tooltip.
QString question_lines(QLabel *label, const QString &text) {
  QStringList lines = text.split(u'\n');
  const QFontMetrics metrics(label->font());
  bool cut = false;
  for (QString &line : lines) {
    if (line.endsWith(u'\r')) line.chop(1);
    const QString shown = metrics.elidedText(line, Qt::ElideRight, kQuestionTextWidth);
    cut = cut || shown != line;
    line = shown;
  }
  if (cut)
    label->setToolTip(QStringLiteral("<qt>") + text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
                      QStringLiteral("</qt>"));
  return lines.join(u'\n');
}

// Keeps the arrow keys that would leave the questionnaire on its first and last controls:
// a push button hands the focus on to the next (or previous) control of the window on an
// arrow, which past Submit or before "< Back" is the sidebar's, and the next Space would
// then leave the page. Submit holds all four; "< Back" Left and Up, while Right and Down go
// on into the questions.
class ArrowsStay : public QObject {
 public:
  ArrowsStay(QObject *parent, bool backwards_only) : QObject(parent), backwards_only_(backwards_only) {}

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() != QEvent::KeyPress) return false;
    switch (static_cast<QKeyEvent *>(event)->key()) {
      case Qt::Key_Left:
      case Qt::Key_Up: return true;
      case Qt::Key_Right:
      case Qt::Key_Down: return !backwards_only_;
      default: return false;
    }
  }

 private:
  bool backwards_only_;
};

}  // namespace

RiskAssessment::RiskAssessment() : QWidget(nullptr), settings(kUserCredential) {
  risk_appetite_status = settings.text(keys::risk_appetite_status, QString::fromLatin1(kIncomplete));
  risk_capacity_status = settings.text(keys::risk_capacity_status, QString::fromLatin1(kIncomplete));
  if (settings.contains(keys::risk_level)) risk_level = settings.text(keys::risk_level);

  // Without the font file, Arial at the same sizes.
  custom_font = ui::custom_font(24);

  background_frame = new QFrame(this);
  background_frame->setFixedSize(1240, 800);
  background_frame->setStyleSheet(QStringLiteral("background-color: white; border-radius: 10px;"));

  main_layout = new QVBoxLayout(background_frame);
  stacked_layout = new QStackedLayout;
  main_layout->addLayout(stacked_layout);

  progress_animation.reset();

  frame_view = create_frame_view();
  stacked_layout->addWidget(frame_view);
  survey_view = create_survey_view();
  stacked_layout->addWidget(survey_view);

  update_ui_with_saved_values();
  stacked_layout->setCurrentWidget(frame_view);
}

// ---------------------------------------------------------------------------------------
// Card view

QWidget *RiskAssessment::create_frame_view() {
  auto *view = new QWidget;
  auto *layout = new QVBoxLayout(view);

  auto *title_container = new QWidget;
  auto *title_layout = new QVBoxLayout(title_container);
  title_layout->setSpacing(2);
  title_layout->addSpacing(30);

  auto *title = new QLabel(QStringLiteral("Risk Assessment"));
  title->setFont(QFont(custom_font.family(), 24));
  title->setContentsMargins(60, 30, 0, 0);
  title_layout->addWidget(title);

  subtitle_label = new QLabel(kInitialSubtitle);
  subtitle_label->setFont(QFont(custom_font.family(), 15));
  subtitle_label->setWordWrap(true);
  subtitle_label->setTextFormat(Qt::PlainText);
  subtitle_label->setContentsMargins(60, 35, 0, 0);
  title_layout->addWidget(subtitle_label);

  risk_level_image_label = new QLabel;
  risk_level_image_label->setAlignment(Qt::AlignCenter);
  title_layout->addWidget(risk_level_image_label);

  layout->addWidget(title_container);
  layout->addSpacing(15);

  auto *container_frame = new QFrame;
  container_frame->setFixedSize(1240, 350);
  auto *cards = new QHBoxLayout(container_frame);
  risk_capacity_frame = create_assessment_frame(
      QStringLiteral("measures your financial ability to endure potential losses without compromising your "
                     "financial goals or stability"),
      &RiskAssessment::load_risk_capacity_survey, QString::fromLatin1(kCapacityButton));
  risk_appetite_frame = create_assessment_frame(
      QStringLiteral("measures the level of risk you are willing to accept in pursuit of your financial objectives"),
      &RiskAssessment::load_risk_appetite_survey, QString::fromLatin1(kAppetiteButton));
  cards->addWidget(risk_capacity_frame);
  cards->addWidget(risk_appetite_frame);
  layout->addWidget(container_frame);

  layout->addSpacing(22);

  auto *footnote =
      new QLabel(QStringLiteral("  *You need to complete both surveys to determine your overall risk level."));
  footnote->setStyleSheet(QStringLiteral("color: grey;"));
  footnote->setContentsMargins(60, 0, 0, 0);
  layout->addWidget(footnote);
  return view;
}

QFrame *RiskAssessment::create_assessment_frame(const QString &title, void (RiskAssessment::*on_click_callback)(),
                                                const QString &button_name) {
  auto *frame = new QFrame;
  frame->setFixedSize(520, 300);
  frame->setStyleSheet(kCardStyle);
  auto *layout = new QVBoxLayout(frame);

  auto *description = new QLabel(title);
  description->setFont(QFont(custom_font.family(), 14));
  description->setAlignment(Qt::AlignCenter);
  description->setWordWrap(true);
  description->setStyleSheet(QStringLiteral("color: white; background-color: transparent;"));

  auto *button = new QPushButton(QStringLiteral("Take Survey"));
  button->setObjectName(button_name);
  button->setStyleSheet(kCardButtonStyle);
  connect(button, &QPushButton::clicked, this, on_click_callback);

  layout->addWidget(description);
  layout->addWidget(button);
  return frame;
}

std::optional<QString> RiskAssessment::get_risk_level_image_path(const QString &risk_level) {
  if (risk_level == QLatin1String(kRiskLow)) return QStringLiteral("images/risk_level1.jpg");
  if (risk_level == QLatin1String(kRiskMedium)) return QStringLiteral("images/risk_level2.png");
  if (risk_level == QLatin1String(kRiskHigh)) return QStringLiteral("images/risk_level3.png");
  return std::nullopt;
}

void RiskAssessment::set_card_button_caption(const char *button_name, const QString &caption) {
  if (auto *button = findChild<QPushButton *>(QString::fromLatin1(button_name))) button->setText(caption);
}

void RiskAssessment::update_ui_with_saved_values() {
  if (risk_level && !risk_level->isEmpty()) {
    // A level from a store changed from outside can be any text: a line of it is shown.
    subtitle_label->setText(QStringLiteral("Your current risk level is ") + cut_text(*risk_level, kMaxRiskLevelLength));
    const auto path = get_risk_level_image_path(*risk_level);
    const QPixmap picture = path ? ui::load_picture(*path, QSize(40, 40), Qt::KeepAspectRatioByExpanding) : QPixmap();
    if (!picture.isNull())
      risk_level_image_label->setPixmap(picture);
    else
      risk_level_image_label->clear();
  } else {
    risk_level_image_label->clear();
  }
  if (risk_appetite_status == QLatin1String(kComplete))
    set_card_button_caption(kAppetiteButton, QStringLiteral("Reassess"));
  if (risk_capacity_status == QLatin1String(kComplete))
    set_card_button_caption(kCapacityButton, QStringLiteral("Reassess"));
}

void RiskAssessment::load_risk_capacity_survey() {
  opened_from = findChild<QPushButton *>(QString::fromLatin1(kCapacityButton));
  show_survey_view(QString::fromLatin1(kCapacityTitle), config::survey_base_url() + QLatin1String(kCapacityFile));
}

void RiskAssessment::load_risk_appetite_survey() {
  opened_from = findChild<QPushButton *>(QString::fromLatin1(kAppetiteButton));
  show_survey_view(QString::fromLatin1(kAppetiteTitle), config::survey_base_url() + QLatin1String(kAppetiteFile));
}

// ---------------------------------------------------------------------------------------
// Survey view

QWidget *RiskAssessment::create_survey_view() {
  auto *view = new QWidget;
  auto *survey_layout = new QVBoxLayout(view);

  auto *header_layout = new QVBoxLayout;
  back_button = new QPushButton(QStringLiteral("< Back"));
  back_button->setStyleSheet(QString::fromLatin1(ui::kFocusAndPressRules));
  connect(back_button, &QPushButton::clicked, this, &RiskAssessment::show_main_view);
  back_button->installEventFilter(new ArrowsStay(back_button, true));
  header_layout->addWidget(back_button, 0, Qt::AlignLeft);
  survey_title = new QLabel(QString());
  survey_title->setFont(QFont(custom_font.family(), 20));
  header_layout->addWidget(survey_title, 0, Qt::AlignCenter);
  survey_layout->addLayout(header_layout);

  progress_bar = new TwoToneProgressBar;
  // The percentage is the program's own figure, written the same in every locale.
  progress_bar->setLocale(QLocale::c());
  progress_bar->setValue(0);
  progress_bar->setTextVisible(true);
  progress_bar->setFixedHeight(20);
  progress_bar->setStyleSheet(kProgressStyle);
  survey_layout->addWidget(progress_bar);

  scroll_area = new QScrollArea;
  // No Tab stop where no focus shows: Tab goes to the answers, and the area scrolls to them.
  scroll_area->setFocusPolicy(Qt::NoFocus);
  scroll_area->setWidgetResizable(true);
  // The option buttons' focus rules are read once here, for every card the area will hold:
  // a sheet of each button's own would be read anew for each of hundreds of them. (The
  // card's own sheet, nearer to the buttons, rounds their ring like the card.)
  scroll_area->setStyleSheet(QStringLiteral("QScrollBar { width: 0px; }") + QString::fromLatin1(ui::kCheckFocusRules));
  scroll_widget = new QWidget;
  scroll_layout = new QVBoxLayout(scroll_widget);
  scroll_area->setWidget(scroll_widget);
  survey_layout->addWidget(scroll_area);
  return view;
}

void RiskAssessment::show_survey_view(const QString &title, const QString &survey_url) {
  stacked_layout->setCurrentWidget(survey_view);
  survey_title->setText(title);
  // An animation still running for the previous questionnaire would carry the bar on.
  if (progress_animation) progress_animation->stop();
  progress_bar->setValue(0);
  progress_bar->setFormat(QStringLiteral("Progress: %p%"));
  for (QButtonGroup *group : std::as_const(button_groups)) group->deleteLater();
  button_groups.clear();
  // The old questions go out of sight at once. The new ones are built in a widget of the
  // scroll area that is not shown yet, which takes the old one's place (and deletes it) when
  // they are all there: built inside the shown area, each card would be styled, shown, laid
  // out and painted as it came, and again as the next ones pushed it on.
  scroll_widget->hide();
  scroll_widget = new QWidget(scroll_area->viewport());
  scroll_layout = new QVBoxLayout(scroll_widget);
  // A questionnaire that cannot be fetched or read has been explained by now; the user
  // goes back to the cards rather than to an empty questionnaire.
  if (!load_survey(survey_url)) {
    show_main_view();
    return;
  }
  // Shown, laid out and painted once, with all its cards.
  scroll_area->setWidget(scroll_widget);
  // The questionnaire opens at its start, whatever the page or the last questionnaire was
  // scrolled to, with the focus on its first answer ("< Back" when it has none): the card's
  // button that had the focus is hidden now, and would hand it on to the sidebar.
  scroll_area->horizontalScrollBar()->setValue(0);
  scroll_area->verticalScrollBar()->setValue(0);
  ui::show_from_start(survey_view);
  QWidget *first = back_button;
  if (!button_groups.isEmpty() && !button_groups.first()->buttons().isEmpty())
    first = button_groups.first()->buttons().first();
  first->setFocus(Qt::OtherFocusReason);
  ui::bring_into_view(first);
}

bool RiskAssessment::load_survey(const QString &survey_url) {
  try {
    ServiceClient client;
    const ServiceResult reply = client.get_url(QUrl(survey_url));
    if (!reply.replied) {
      ui::MessageBoxes::critical(this, QStringLiteral("Error"), QStringLiteral("An error occurred: ") + reply.error);
      return false;
    }
    if (reply.status != 200) {
      ui::MessageBoxes::critical(this, QStringLiteral("Error"),
                                 QStringLiteral("Failed to load survey: ") + QString::number(reply.status));
      return false;
    }
    QString why;
    auto survey = read_risk_survey(reply.body, &why);
    if (!survey) {
      ui::MessageBoxes::critical(this, QStringLiteral("Error"), QStringLiteral("An error occurred: ") + why);
      return false;
    }
    survey_data = std::move(survey);
    display_survey(*survey_data);
    return true;
  } catch (const std::exception &e) {
    ui::MessageBoxes::critical(this, QStringLiteral("Error"),
                               QStringLiteral("An error occurred: ") + QString::fromLocal8Bit(e.what()));
    return false;
  }
}

void RiskAssessment::display_survey(const RiskSurvey &survey) {
  button_groups.clear();
  const QFont number_font(custom_font.family(), 80);
  const QFont question_font(custom_font.family(), 14);
  const QFont option_font(custom_font.family(), 9);
  // Every option has the same font and style, so what a button takes besides its caption
  // (indicator, spacing and the card's margin, which reaches every widget inside a card) is
  // measured once, on a button in a card of the same style in the same place.
  QFrame probe_card(scroll_widget);
  probe_card.setStyleSheet(kQuestionCardStyle);
  QRadioButton probe(&probe_card);
  probe.setFont(option_font);
  probe.ensurePolished();
  probe.setText(QStringLiteral("x"));
  const int chrome = probe.sizeHint().width() - probe.fontMetrics().horizontalAdvance(QStringLiteral("x"));

  int number = 0;
  for (const RiskSurveyQuestion &question : survey.questions) {
    auto *card = new QFrame(scroll_widget);
    card->setStyleSheet(kQuestionCardStyle);
    auto *card_layout = new QHBoxLayout(card);

    auto *number_label = new QLabel(question_number_label(++number), card);
    number_label->setFont(number_font);
    number_label->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 0.2);"));
    number_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    card_layout->addWidget(number_label, 0, Qt::AlignVCenter);

    auto *content_column = new QVBoxLayout;
    auto *question_label = new QLabel(card);
    question_label->setTextFormat(Qt::PlainText);
    question_label->setFont(question_font);
    // A long question or option from the file gives way instead of widening the cards
    // past the page.
    question_label->setText(question_lines(question_label, question.text));
    content_column->addWidget(question_label);

    auto *group = new QButtonGroup(this);
    button_groups.append(group);
    auto *options_row = new QGridLayout;
    options_row->setHorizontalSpacing(kOptionSpacing);
    content_column->addLayout(options_row);
    card_layout->addLayout(content_column);
    const int count = std::max(1, static_cast<int>(question.options.size()));
    const int rows = (count + kOptionsPerRow - 1) / kOptionsPerRow;
    const int per_row = (count + rows - 1) / rows;
    const int cell_width = (kQuestionTextWidth - (per_row - 1) * kOptionSpacing) / per_row;
    const int option_width = std::max(40, cell_width - chrome);
    int score = 0;
    QString last_caption;
    for (const QString &option : question.options) {
      auto *radio = new QRadioButton(card);
      radio->setFont(option_font);
      options_row->addWidget(radio, score / per_row, score % per_row);
      // A "&" in a caption is the character, not a keyboard shortcut.
      last_caption = ui::elided_with_tooltip(radio, option, option_width).replace(u'&', QStringLiteral("&&"));
      radio->setText(last_caption);
      group->addButton(radio);
      radio->setProperty(kScoreProperty, ++score);
      connect(radio, &QRadioButton::toggled, this, &RiskAssessment::update_progress);
    }
    // The usual card's height, grown by each further line of the question and each further
    // row of options, so that neither is clipped.
    const int extra_lines = static_cast<int>(question_label->text().count(u'\n'));
    int grown = extra_lines ? extra_lines * QFontMetrics(question_label->font()).lineSpacing() : 0;
    if (rows > 1) {
      probe.setText(last_caption);
      grown += (rows - 1) * (probe.sizeHint().height() + std::max(0, options_row->verticalSpacing()));
    }
    card->setFixedHeight(150 + grown);
    card_layout->setAlignment(content_column, Qt::AlignVCenter);
    scroll_layout->addWidget(card);
  }

  auto *submit = new QPushButton(QStringLiteral("Submit"), scroll_widget);
  submit->setFixedSize(250, 50);
  submit->setStyleSheet(kSubmitStyle);
  connect(submit, &QPushButton::clicked, this, &RiskAssessment::submit_survey);
  submit->installEventFilter(new ArrowsStay(submit, false));
  scroll_layout->addWidget(submit, 0, Qt::AlignCenter);
}

int RiskAssessment::answered_count() const {
  int answered = 0;
  for (const QButtonGroup *group : button_groups)
    if (group->checkedButton()) ++answered;
  return answered;
}

void RiskAssessment::update_progress() {
  const int percent = progress_percent(answered_count(), total_count());
  // The bar moves on from wherever it stands towards the latest share.
  if (progress_animation) progress_animation->stop();
  progress_animation = std::make_unique<QPropertyAnimation>(progress_bar, QByteArrayLiteral("value"));
  progress_animation->setDuration(500);
  progress_animation->setStartValue(progress_bar->value());
  progress_animation->setEndValue(percent);
  progress_animation->start();
}

// ---------------------------------------------------------------------------------------
// Scoring and submission

QString RiskAssessment::level_of_answers() const {
  QList<AnswerScore> answers;
  for (const QButtonGroup *group : button_groups) {
    if (const QAbstractButton *checked = group->checkedButton())
      answers.append({checked->property(kScoreProperty).toInt(), static_cast<int>(group->buttons().size())});
  }
  return risk_level_of(answers);
}

QString RiskAssessment::calculate_risk_appetite_level() const { return level_of_answers(); }

QString RiskAssessment::calculate_risk_capacity_level() const { return level_of_answers(); }

std::optional<QString> RiskAssessment::get_minimum_risk_level(const QString &appetite_level,
                                                              const QString &capacity_level) {
  return minimum_risk_level(appetite_level, capacity_level);
}

bool RiskAssessment::write_settings() { return settings.write(); }

bool RiskAssessment::store_questionnaire_result(const char *level_key, const char *status_key, const QString &level) {
  settings.set(level_key, level);
  settings.set(status_key, QString::fromLatin1(kComplete));
  if (write_settings()) return true;
  ui::MessageBoxes::critical(this, QStringLiteral("Save Failed"),
                             QStringLiteral("Your answers could not be saved, so this questionnaire is not "
                                            "complete yet. Please try again."));
  return false;
}

void RiskAssessment::submit_survey() {
  if (answered_count() != total_count()) {
    risk::CustomDialog notice(QString::fromLatin1(risk::kWarningImage), QStringLiteral("You cannot submit"),
                              QStringLiteral("Incomplete"), custom_font, QStringLiteral("OK"), this);
    notice.exec();
    show_first_open_question();
    return;
  }

  const QString title = survey_title->text();
  struct Questionnaire {
    const char *level_key;
    const char *status_key;
    QString *status;
    const char *button_name;
    QString notice_title;
  };
  std::optional<Questionnaire> q;
  QString level;
  if (title == QLatin1String(kAppetiteTitle)) {
    level = calculate_risk_appetite_level();
    q = Questionnaire{keys::risk_appetite_level, keys::risk_appetite_status, &risk_appetite_status, kAppetiteButton,
                      QStringLiteral("Your risk appetite is")};
  } else if (title == QLatin1String(kCapacityTitle)) {
    level = calculate_risk_capacity_level();
    q = Questionnaire{keys::risk_capacity_level, keys::risk_capacity_status, &risk_capacity_status, kCapacityButton,
                      QStringLiteral("Your risk capacity is")};
  }
  if (q) {
    if (!store_questionnaire_result(q->level_key, q->status_key, level)) return;
    *q->status = QString::fromLatin1(kComplete);
    set_card_button_caption(q->button_name, QStringLiteral("Reassess"));
    risk::CustomDialog notice(get_risk_level_image_path(level).value_or(QString()), q->notice_title, level, custom_font,
                              QStringLiteral("Done"), this);
    notice.exec();
  }

  if (risk_appetite_status == QLatin1String(kComplete) && risk_capacity_status == QLatin1String(kComplete)) {
    const QString appetite = settings.text(keys::risk_appetite_level);
    const QString capacity = settings.text(keys::risk_capacity_level);
    const auto overall = get_minimum_risk_level(appetite, capacity);
    if (!overall) {
      // Only a store changed from outside gets here: the other questionnaire's level is
      // missing or no level. Retaking that questionnaire mends it.
      ui::MessageBoxes::critical(
          this, QStringLiteral("Data Error"),
          QStringLiteral("The overall risk level cannot be worked out because a saved questionnaire result is "
                         "missing or unreadable. Please retake the other questionnaire."));
      return;
    }
    settings.set(keys::risk_level, *overall);
    if (!write_settings()) {
      ui::MessageBoxes::critical(this, QStringLiteral("Save Failed"),
                                 QStringLiteral("Your overall risk level could not be saved. Please try again."));
      return;
    }
    risk_level = *overall;
    update_ui_with_saved_values();
    emit risk_assessment_completed_signal();
  }

  show_main_view();
}

void RiskAssessment::show_first_open_question() {
  // The user need not search the questionnaire for what the notice refused: the first
  // question without an answer comes into sight, with the focus on its first answer.
  for (const QButtonGroup *group : std::as_const(button_groups)) {
    if (group->checkedButton() || group->buttons().isEmpty()) continue;
    QAbstractButton *first = group->buttons().first();
    ui::bring_into_view(first->parentWidget());
    first->setFocus(Qt::OtherFocusReason);
    return;
  }
}

void RiskAssessment::show_main_view() {
  // The focus the window keeps, whether or not it is active now: after the notice closes,
  // the window manager hands the activation back only after the view has switched, and the
  // window then gives the focus to what it kept.
  QWidget *focus = window()->focusWidget();
  const bool focus_in_survey = focus && survey_view->isAncestorOf(focus);
  stacked_layout->setCurrentWidget(frame_view);
  ui::show_from_start(frame_view);
  // Back on the cards, the focus goes to the card the questionnaire was opened from, and
  // the view with it: the cards' start gives way as far as the card's button needs. (It
  // may have the focus already: hiding the questionnaire hands the focus on.)
  if (focus_in_survey && opened_from) {
    opened_from->setFocus(Qt::OtherFocusReason);
    ui::bring_into_view(opened_from);
  }
}

}  // namespace kelm
