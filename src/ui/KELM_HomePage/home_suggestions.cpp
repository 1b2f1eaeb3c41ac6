// The suggestion panel of the home page: the assets the service matches to the user's
// expected-return range and risk level, or a prompt naming what is still missing.
#include <QLabel>
#include <QFontMetrics>
#include <QListWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <stdexcept>

#include "KELM_HomePage/home_page.h"
#include "core/home_dashboard.h"
#include "core/store.h"
#include "core/stored_requests.h"
#include "services/service_client.h"
#include "ui/common/layouts.h"
#include "ui/common/message_boxes.h"

namespace kelm {

namespace {

const char kPromptStyle[] =
    "background: qlineargradient("
    "spread: pad, x1:0, y1:0, x2:0, y2:1, "
    "stop:0 rgba(62, 66, 73, 150), stop:1 rgba(132, 139, 154, 180));"
    "color: black; border-radius: 10px;";

constexpr int kListPaddingLeft = 10;
constexpr int kListPaddingTop = 20;
const char kListStyle[] =
    "QListWidget {"
    "background-color: qlineargradient(spread: pad, x1:0, y1:0, x2:0, y2:1, stop:0 rgba(62, 66, 73, 1), "
    "stop:1 rgba(132, 139, 154, 1));"
    "border: none;"
    "padding-top: 20px;"
    "padding-left: 10px;"
    "}"
    "QListWidget::item {"
    "background-color: transparent;"
    "color: white;"
    "}";

}  // namespace

bool HomePage::check_user_profile() const {
  const Store store = Store::credentials();
  return !store.text(keys::expected_return_range).isEmpty() && !store.text(keys::risk_level).isEmpty();
}

void HomePage::clear_suggestions() { ui::clear_layout(suggestion_layout); }

void HomePage::add_investment_suggestion_message() {
  clear_suggestions();
  const Store store = Store::credentials();
  const auto prompt = home::suggestion_prompt(!store.text(keys::expected_return_range).isEmpty(),
                                              !store.text(keys::risk_level).isEmpty());
  if (!prompt) return;
  show_suggestion_prompt(*prompt);
}

void HomePage::show_suggestion_prompt(const QString &text) {
  auto *label = new QLabel(text);
  label->setFixedSize(investment_suggestion_label->size());
  QFont font = custom_font;
  font.setPointSize(18);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setStyleSheet(QString::fromLatin1(kPromptStyle));
  suggestion_layout->addWidget(label);
  suggestion_prompt_label = label;
}

void HomePage::fetch_matching_assets() {
  try {
    const Store store = Store::credentials();
    const QString return_range = store.text(keys::expected_return_range);
    const QString stored_level = store.text(keys::risk_level);
    if (return_range.isEmpty() || stored_level.isEmpty()) {
      ui::MessageBoxes::warning(this, QStringLiteral("Error"),
                                QStringLiteral("Please complete financial planning and risk assessment first."));
      return;
    }
    // Only one of the three levels means anything to the service; any other text (a
    // store changed from outside) would be refused there, however long it is.
    const std::optional<QString> risk_level = known_risk_level(stored_level);
    if (!risk_level) {
      clear_suggestions();
      show_suggestion_prompt(QStringLiteral("The saved risk level is not one KELM knows. Please complete Risk "
                                            "Assessment again to set your risk profile."));
      return;
    }
    const ServiceResult result = ServiceClient().post_json(
        QStringLiteral("/api/match-assets"), home::match_assets_request(return_range, risk_level->toLower()));
    if (!result.replied) throw std::runtime_error(result.error.toStdString());
    if (result.status != 200) {
      ui::MessageBoxes::critical(this, QStringLiteral("Error"),
                                 QStringLiteral("Failed to fetch assets: ") + home::decimal(result.status));
      return;
    }
    const std::optional<Json> reply = result.json();
    if (!reply) throw std::runtime_error("the reply is not JSON");
    display_matching_assets(*reply);
  } catch (const std::exception &e) {
    ui::MessageBoxes::critical(this, QStringLiteral("Error"),
                               QStringLiteral("An error occurred: ") + QString::fromUtf8(e.what()));
  }
}

void HomePage::display_matching_assets(const Json &assets) {
  // Read the whole reply first: a reply that cannot be listed leaves the panel as it was.
  const auto read = home::suggestion_lines(assets);
  if (const QString *error = std::get_if<QString>(&read)) throw std::runtime_error(error->toStdString());
  const home::SuggestionLines &content = std::get<home::SuggestionLines>(read);

  auto list = std::make_unique<QListWidget>();
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setStyleSheet(QString::fromLatin1(kListStyle));
  list->setFont(custom_font);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFocusPolicy(Qt::NoFocus);

  QFont item_font(custom_font.family(), 16);
  item_font.setWeight(QFont::Normal);
  if (!content.header.isEmpty()) {
    QFont header_font(custom_font.family(), 16);
    header_font.setWeight(QFont::Bold);
    auto *header = new QListWidgetItem(content.header, list.get());
    header->setFont(header_font);
  }
  for (qsizetype i = 0; i < content.lines.size(); ++i) {
    auto *item = new QListWidgetItem(content.lines[i], list.get());
    item->setFont(item_font);
    // A cut name can still be read in full.
    item->setToolTip(content.tooltips.value(i, content.lines[i]));
  }

  list->setWordWrap(true);
  list->setFixedSize(investment_suggestion_label->size());
  // The view measures wrapped items before its style sheet's padding is known and leaves
  // gaps between lines; each item gets the height its text takes at the list's width.
  const int text_margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list.get()) + 1;
  const int text_width = list->width() - kListPaddingLeft - 2 * text_margin;
  auto height_of = [&](const QFont &font, const QString &text) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, text_width, 1 << 20), Qt::TextWordWrap, text).height() +
           2 * text_margin;
  };
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem *item = list->item(i);
    item->setSizeHint(QSize(text_width + 2 * text_margin, height_of(item->font(), item->text())));
  }
  // The list has no scroll bars: it holds only the lines that fit, and says how many
  // assets it leaves out.
  const QString more_probe = home::more_suggestions_line(content.more + content.lines.size());
  const int room = list->height() - kListPaddingTop;
  int used = 0;
  qsizetype left_out = content.more;
  int fitting = 0;
  for (; fitting < list->count(); ++fitting) {
    const int h = list->item(fitting)->sizeHint().height();
    const bool last = fitting == list->count() - 1 && left_out == 0;
    const int reserve = last ? 0 : height_of(item_font, more_probe);
    if (used + h + reserve > room && fitting > (content.header.isEmpty() ? 0 : 1)) break;
    used += h;
  }
  for (int i = list->count() - 1; i >= fitting; --i) {
    delete list->takeItem(i);
    ++left_out;
  }
  if (left_out > 0) {
    auto *more = new QListWidgetItem(home::more_suggestions_line(left_out), list.get());
    more->setFont(item_font);
    more->setSizeHint(QSize(text_width + 2 * text_margin, height_of(item_font, more->text())));
  }
  suggestion_list = list.get();
  suggestion_layout->addWidget(list.release());
}

}  // namespace kelm
