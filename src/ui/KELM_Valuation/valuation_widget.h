#pragma once

#include "core/valuation_methods.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <optional>
#include <utility>

class QComboBox;
class QFormLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTextEdit;
class QVBoxLayout;

namespace kelm {

namespace ui {
class ValuationChartView;
}

// The valuation page: a stock symbol, one of six valuation methods with its parameter
// rows, Calculate and Save, the outcome text, and a chart of the symbol's prices with
// the user's saved valuations.
class ValuationWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ValuationWidget(QWidget *parent = nullptr);

  // The signed-in user's identifier as the store holds it, or a null QVariant (after a
  // warning) when there is none.
  QVariant get_user_id();

  // The current dividend of `symbol`, or nullopt when it pays none or the look-up fails.
  std::optional<double> fetch_dividend(const QString &symbol);

  // The form as Calculate and Save read it.
  valuation::ValuationForm read_form() const;

  // The input of a parameter row, or nullptr.
  QWidget *parameter_input(const QString &label) const;

 signals:
  // Emitted with the saved symbol, trimmed and upper-cased, after a valuation is saved.
  void valuation_saved_signal(const QString &ticker);

 public slots:
  void method_changed(const QString &method_name);
  void generate_cash_flow_inputs(int years);
  void calculate_valuation();
  void save_valuation();
  void plot_valuation_chart();

 public:
  QFont custom_font;
  QFrame *frame = nullptr;
  QVBoxLayout *layout = nullptr;
  QLabel *title_label = nullptr;
  ui::ValuationChartView *plot_widget = nullptr;
  QLabel *symbol_label = nullptr;
  QLineEdit *symbol_input = nullptr;
  QLabel *method_label = nullptr;
  QComboBox *method_combo = nullptr;
  QFormLayout *parameters_form = nullptr;
  // Row label to input, in the order of the rows: "Years" is a QSpinBox, every other
  // input a QLineEdit.
  QList<std::pair<QString, QWidget *>> parameters_inputs;
  QHBoxLayout *buttons_layout = nullptr;
  QPushButton *calculate_button = nullptr;
  QPushButton *save_button = nullptr;
  QTextEdit *outcome_display = nullptr;
  QLabel *valuation_name_label = nullptr;
  QLineEdit *valuation_name_input = nullptr;
  QList<double> predicted_cash_flows;

  // The form of the last successful calculation: Save refuses when the form no longer
  // matches it, so a result is never saved under another symbol, method or inputs.
  std::optional<valuation::ValuationForm> calculated_form;

  // The parameter rows scroll when they outgrow their share of the page (30 years of
  // cash flows), so the buttons stay in reach.
  QScrollArea *parameters_area = nullptr;

 private:
  void setup_ui();
  void show_notice(const valuation::Notice &notice);
  void finish(const valuation::ValuationForm &form, const valuation::Valuation &result);
  void calculate(const valuation::ValuationForm &form);
  void update_tab_order();
  void fit_parameters_area();
};

}  // namespace kelm
