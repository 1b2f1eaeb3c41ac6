#pragma once
// What the asset and the liability dialog share: the frameless white panel with its
// title, name, type list and form, the style sheet, dragging by the bare panel,
// emptying the form, resizing and re-centring, the custom cash-flow table and the
// checks on Confirm. The subclasses fill the form for their own types.

#include <QComboBox>
#include <QDialog>
#include <string>
#include <QFont>
#include <QLineEdit>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QPair>
#include <QPushButton>
#include <QTableWidget>

#include "core/json.h"

class QFormLayout;
class QFrame;
class QLabel;
class QLayout;
class QVBoxLayout;

namespace kelm {

struct ItemType;

// Top-left corner that centres a window of `size` in `available`: half the free room on
// each side, rounded down, measured from the area's own origin so that the window stays
// on the area when a panel sits at the top or left or the screen is not at (0, 0).
QPoint centred_position(const QRect &available, const QSize &size);

class ItemInputDialog : public QDialog {
  Q_OBJECT

 public:
  // The current type's parameters object, members in the stored order, texts as they
  // stand in the inputs; a null Json for a type outside the list.
  virtual Json get_parameters() const = 0;

  // Empties `layout` and every layout nested in it; widgets are deleted at the next pass
  // of the event loop.
  static void clear_layout(QLayout *layout);

  QFont custom_font;
  QFrame *frame = nullptr;
  QVBoxLayout *layout = nullptr;
  QLabel *title_label = nullptr;
  QLineEdit *item_name_input = nullptr;
  QWidget *parameters_widget = nullptr;
  QFormLayout *parameters_layout = nullptr;
  QPushButton *confirm_button = nullptr;
  QPushButton *cancel_button = nullptr;

  // The custom types' period table, its "+" button and the future value.
  QPointer<QTableWidget> cash_flow_table;
  QPointer<QPushButton> add_period_button;
  QPointer<QLineEdit> future_value_input;

  bool dragging = false;
  QPoint dragPos;

 public slots:
  void add_cash_flow_row();
  void validate_inputs();

 protected:
  struct Texts {
    QString title;
    QString name_placeholder;
    QString name_tooltip;
    QString type_label;
    QString type_tooltip;
    QStringList types;
  };

  ItemInputDialog(const QFont &font, const Texts &texts, QWidget *parent);

  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;

  // A form input with its placeholder and tooltip, in the dialog's font.
  QLineEdit *make_input(const QString &placeholder, const QString &tooltip);
  // Fills the emptied form with the rows of the type at `index` of the type list, in
  // the order of the item-type table; the inputs are then found by key (input_for).
  // Gives the type, or null for an index outside the list. A custom type's rows are the
  // dialog's own to add (add_custom_rows).
  const ItemType *build_form(int index);
  // The line edit of parameter `key` of the type on show; null when it has none.
  QLineEdit *input_for(const char *key) const;
  // The type on show's parameters, keys in table order, texts as they stand (an empty
  // text stored as "0" where the table says so); a null Json for a type outside the list.
  Json form_parameters() const;
  // Adds the rows "Cash Flows and Rates:" (the one-row period table and "+") and
  // "Future Value:" to the form.
  void add_custom_rows();
  // The custom types' three parameters: cash_flows, rates, future_value ("0" if empty).
  Json custom_parameters() const;
  // The last step of every type change: tab order, fit the contents, centre on the screen.
  void resize_and_centre();
  void update_tab_order();

  QComboBox *type_combo = nullptr;
  // The return-type list of "Financial Capitals" while it is on show.
  QPointer<QComboBox> choice_input;

 private:
  // The line edits of the type on show, by parameter key.
  QList<QPair<const char *, QPointer<QLineEdit>>> line_inputs;
};

// Text of an input that may already be gone; empty then.
QString text_of(const QPointer<QLineEdit> &input);

// The stored form of an input whose empty text means 0 (start periods, future value).
std::string text_or_zero(const QString &text);

}  // namespace kelm
