#include "KELM_HomePage/home_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/home_dashboard.h"
#include "core/store.h"
#include "ui/common/elided_text.h"
#include "ui/common/button_style.h"
#include "ui/common/focus_ring.h"
#include "ui/common/fonts.h"
#include "ui/common/store_notice.h"

namespace kelm {

namespace {

HomePage::Clock &clock_slot() {
  static HomePage::Clock clock;
  return clock;
}

constexpr int kFrameWidth = 450;
constexpr int kFrameHeight = 200;
constexpr int kFrameStep = 357;
constexpr int kGreetingWidth = 1000;

}  // namespace

void HomePage::set_clock(Clock clock) { clock_slot() = std::move(clock); }

HomePage::HomePage() : QWidget(nullptr) {
  custom_font = ui::custom_font(24);

  auto *background_frame = new QFrame(this);
  background_frame->setStyleSheet(QStringLiteral("background-color: white;border-radius: 10px;"));
  background_frame->setFixedSize(1240, 800);

  main_layout = new QVBoxLayout(background_frame);
  main_layout->setAlignment(Qt::AlignTop);
  main_layout->setContentsMargins(20, 50, 20, 20);
  main_layout->setSpacing(15);

  Store store = Store::credentials();
  const QString username = store.text(keys::username, QStringLiteral("User"));

  greeting_label = new QLabel;
  greeting_label->setStyleSheet(QStringLiteral("background-color: white; border: none;"));
  greeting_label->setFont(custom_font);
  greeting_label->setFixedWidth(kGreetingWidth);
  // The name is the user's own text: markup in it is written out, not obeyed.
  greeting_label->setTextFormat(Qt::PlainText);
  // A long user name gives way at the label's end rather than running off the page.
  greeting_label->setText(ui::elided_with_tooltip(greeting_label, get_greeting_message(username), kGreetingWidth));
  main_layout->addWidget(greeting_label);

  auto *dashboard_container = new QWidget;
  dashboard_container->setFixedSize(1240, 240);
  dashboard_container->setStyleSheet(QStringLiteral("background-color: transparent;"));

  dashboard_frames.clear();
  dashboard_message_labels.clear();
  for (int i = 0; i < static_cast<int>(home::kFrameKeys.size()); ++i) {
    const QString key = QString::fromLatin1(home::kFrameKeys[static_cast<std::size_t>(i)]);
    auto [frame, label] = create_dashboard_frame(key, kFrameWidth, kFrameHeight, i);
    frame->setParent(dashboard_container);
    frame->move(i * kFrameStep, 0);
    // The next frame lies over this one's right edge; keep the text and the link out
    // from under it.
    if (i + 1 < static_cast<int>(home::kFrameKeys.size())) {
      const QMargins m = frame->layout()->contentsMargins();
      frame->layout()->setContentsMargins(m.left(), m.top(), m.right() + kFrameWidth - kFrameStep, m.bottom());
    }
    dashboard_frames.append({key, frame});
    dashboard_message_labels.append({key, label});
  }
  main_layout->addWidget(dashboard_container);

  auto *chart_and_suggestion_layout = new QHBoxLayout;

  stock_chart_label = new QLabel;
  stock_chart_label->setFixedSize(850, 390);
  stock_chart_label->setStyleSheet(QStringLiteral("border-radius: 10px; border: none;"));

  investment_suggestion_label = new QLabel(QString());
  investment_suggestion_label->setFixedSize(300, 390);
  investment_suggestion_label->setFont(custom_font);
  investment_suggestion_label->setAlignment(Qt::AlignCenter);
  investment_suggestion_label->setStyleSheet(
      QStringLiteral("background-color: white; color: black; border-radius: 10px;"));
  investment_suggestion_label->setWordWrap(true);

  suggestion_layout = new QVBoxLayout(investment_suggestion_label);
  suggestion_layout->setContentsMargins(0, 0, 0, 0);
  suggestion_layout->setSpacing(0);
  suggestion_layout->setAlignment(Qt::AlignCenter);

  // On a screen smaller than the page the two panels lie below and right of what the
  // links show; a keyboard user reaches them as Tab stops of their own, which the view
  // follows to their edges, each ringed inside while it has the focus.
  for (QLabel *panel : {stock_chart_label, investment_suggestion_label}) {
    panel->setFocusPolicy(Qt::TabFocus);
    ui::show_focus_ring_inside(panel);
  }

  chart_and_suggestion_layout->addWidget(stock_chart_label, 0, Qt::AlignTop);
  chart_and_suggestion_layout->addWidget(investment_suggestion_label, 0, Qt::AlignTop);
  main_layout->addLayout(chart_and_suggestion_layout);

  if (check_valuation_completed())
    display_stock_chart(store.text(keys::stock_symbol), store.value(keys::user_id));
  else
    add_valuation_message_with_static_chart();

  if (check_user_profile())
    fetch_matching_assets();
  else
    add_investment_suggestion_message();
  // A settings file that could not be read shows as a new user's ("User", nothing
  // planned).
  ui::tell_unread_store(this, store);
}

QString HomePage::get_greeting_message(const QString &username) const {
  const QDateTime now = clock_slot() ? clock_slot()() : QDateTime::currentDateTime();
  return home::greeting_message(now.time().hour(), username);
}

std::pair<QFrame *, QLabel *> HomePage::create_dashboard_frame(const QString &title, int width, int height,
                                                               int color_index) {
  auto *frame = new QFrame;
  frame->setFixedSize(width, height);
  frame->setStyleSheet(get_rectangle_style(color_index));

  auto *layout = new QVBoxLayout(frame);
  layout->setAlignment(Qt::AlignCenter);

  auto *message_label = new QLabel;
  // The risk level comes from the store as it was written: shown as text, never as markup.
  message_label->setTextFormat(Qt::PlainText);
  message_label->setFont(custom_font);
  message_label->setStyleSheet(QStringLiteral("border: none; background: transparent; color: white; font-size: 24px"));
  // The longest prompt is wider than a frame: it breaks into lines instead of being cut.
  message_label->setWordWrap(true);
  message_label->setAlignment(Qt::AlignCenter);
  layout->addWidget(message_label);

  auto *link = new QPushButton(QStringLiteral("Go to ") + title);
  link->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; text-decoration: underline; background-color: transparent; border: none; }") +
                        QString::fromLatin1(ui::kFocusAndPressOnDarkRules) +
                        QStringLiteral("QPushButton:disabled { color: grey; }"));
  link->setCursor(Qt::PointingHandCursor);
  connect(link, &QPushButton::clicked, this, [this, title] { switch_to_widget(title); });
  layout->addWidget(link);

  update_dashboard_frame_message(title, message_label);
  return {frame, message_label};
}

QString HomePage::get_rectangle_style(int index) {
  static const char *const shades[] = {"67, 71, 78", "93, 98, 108", "126, 132, 147"};
  const int i = (index >= 0 && index < 3) ? index : 0;
  return QStringLiteral("background-color: rgb(%1); border-radius: 10px; border: 2px solid lightgrey;")
      .arg(QString::fromLatin1(shades[i]));
}

void HomePage::update_dashboard_frame_message(const QString &title, QLabel *message_label) {
  Store store = Store::credentials();
  const bool complete = store.flag(keys::complete, false);
  const QString risk_level = store.text(keys::risk_level);
  const std::optional<double> net_worth = store.number(keys::net_worth);
  message_label->setText(home::frame_message(title, complete, net_worth, risk_level));
}

void HomePage::refresh_frames() {
  ++refresh_frames_calls;
  for (const auto &[key, label] : dashboard_message_labels) update_dashboard_frame_message(key, label);
  clear_suggestions();
  if (check_user_profile())
    fetch_matching_assets();
  else
    add_investment_suggestion_message();
  ui::tell_unread_store(this, Store::credentials());
}

void HomePage::switch_to_widget(const QString &widget_name) { emit switch_widget_signal(widget_name); }

}  // namespace kelm
