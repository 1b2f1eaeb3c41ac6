#pragma once
// The small frameless form in the middle of the prediction page that asks which company
// to show: the symbol, looked up with the service as soon as it is typed, the period
// type and how many historical periods to display. Only a symbol the service knows can
// be confirmed.

#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QSpinBox>
#include <QString>

namespace kelm {

class SymbolInputDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SymbolInputDialog(const QFont &custom_font, QWidget *parent = nullptr);
  // The field still holding the focus ends its editing as it is destroyed with the
  // dialog: that must not run a look-up for a dialog that is going.
  ~SymbolInputDialog() override;

  QFont custom_font;
  QFrame *frame = nullptr;
  QLabel *title_label = nullptr;
  QLineEdit *symbol_input = nullptr;
  QLabel *validation_label = nullptr;
  QLabel *company_name_label = nullptr;
  QComboBox *period_combo = nullptr;
  QSpinBox *periods_spinbox = nullptr;
  QPushButton *ok_button = nullptr;
  QPushButton *cancel_button = nullptr;

  // A company name is a line: a longer name from the service is cut to this many
  // characters before anything measures it; the label shows what fits of it and the
  // tooltip the rest.
  static constexpr qsizetype kMaxCompanyNameLength = 200;
  // A company look-up answers with a ticker and a name: a reply larger than this is refused
  // as it arrives rather than read.
  static constexpr qint64 kMaxCompanyReplyBytes = 1 << 20;
  QString company_name;
  // Set when the dialog is confirmed.
  QString ticker;
  QString period_type;
  int num_periods = 0;

  bool dragging = false;
  QPoint dragPos;

 public slots:
  void validate_symbol();
  void accept_dialog();
  void reject_dialog();

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  void refuse(const QString &message);

  // The symbol the service last answered for (found or not found): leaving the field
  // again with the same symbol (OK taking the focus after Enter) asks no second time.
  QString answered_symbol_;
};

}  // namespace kelm
