#pragma once
// The balance-sheet page: assets on the left, liabilities on the right, one numbered
// row per item with its present value, the net worth below, and Save / Print.
//
// The page holds the working copy of the sheet. Nothing reaches the store (apart from
// the `complete` marker that every recount writes) until Save, which writes the whole
// sheet and then tells the main window through data_saved().

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "core/balance_sheet_item.h"
#include "core/json.h"

namespace kelm {

class ItemInputDialog;

class FinancialPlanning : public QWidget {
  Q_OBJECT

 public:
  FinancialPlanning();
  ~FinancialPlanning() override;

  void setup_net_worth_and_buttons();

  // Appends the record and, when it is in view, its row at the end of its column; no
  // totals, no store.
  void add_asset_item(const QString &item_name, const QString &asset_type, double present_value,
                      const Json &parameters);
  void add_liability_item(const QString &item_name, const QString &liability_type, double present_value,
                          const Json &parameters);

  // Rows for records already in `assets` / `liabilities` (used when the sheet is loaded).
  void add_asset_item_ui(const BalanceSheetItem &asset);
  void add_liability_item_ui(const BalanceSheetItem &liability);

  // Asks the service; shows what went wrong and returns 0.0 when it cannot.
  double calculate_present_value(const QString &item_type, const Json &parameters);

  void update_totals();
  void update_entry_numbers(QVBoxLayout *layout);
  void load_data();
  void generate_pdf(const QString &filename);

  QFont custom_font;
  QList<BalanceSheetItem> assets;
  QList<BalanceSheetItem> liabilities;
  // Row frame -> the record it shows.
  QHash<QFrame *, BalanceSheetItem> asset_widgets;
  QHash<QFrame *, BalanceSheetItem> liability_widgets;

  QFrame *central_frame = nullptr;
  QVBoxLayout *main_layout = nullptr;
  QHBoxLayout *content_layout = nullptr;

  QFrame *assets_frame = nullptr;
  QVBoxLayout *assets_frame_layout = nullptr;
  QHBoxLayout *assets_header_layout = nullptr;
  QLabel *assets_label = nullptr;
  QPushButton *add_asset_button = nullptr;
  QFrame *assets_widget = nullptr;
  QVBoxLayout *assets_layout = nullptr;
  QScrollArea *assets_scroll_area = nullptr;
  QWidget *assets_list_widget = nullptr;
  QVBoxLayout *assets_list_layout = nullptr;

  QFrame *liabilities_frame = nullptr;
  QVBoxLayout *liabilities_frame_layout = nullptr;
  QHBoxLayout *liabilities_header_layout = nullptr;
  QLabel *liabilities_label = nullptr;
  QPushButton *add_liability_button = nullptr;
  QFrame *liabilities_widget = nullptr;
  QVBoxLayout *liabilities_layout = nullptr;
  QScrollArea *liabilities_scroll_area = nullptr;
  QWidget *liabilities_list_widget = nullptr;
  QVBoxLayout *liabilities_list_layout = nullptr;

  QHBoxLayout *net_worth_and_buttons_layout = nullptr;
  QFrame *net_worth_widget = nullptr;
  QVBoxLayout *net_worth_layout = nullptr;
  QLabel *net_worth_label = nullptr;
  QVBoxLayout *buttons_layout = nullptr;
  QPushButton *save_button = nullptr;
  QPushButton *print_button = nullptr;

 public slots:
  void add_asset();
  void add_liability();
  void delete_asset_item(QFrame *widget);
  void delete_liability_item(QFrame *widget);
  void save_balance_sheet();
  void print_balance_sheet();

 protected:
  bool focusNextPrevChild(bool next) override;

 signals:
  // Emitted after the sheet has been written to the store and the "Sheet Saved" notice
  // has been closed.
  void data_saved();

 private:
  struct Column {
    QList<BalanceSheetItem> *items;
    QHash<QFrame *, BalanceSheetItem> *widgets;
    QVBoxLayout *list_layout;
    QScrollArea *scroll_area;
    QPushButton *add_button;
    bool is_asset;
  };
  Column asset_column();
  Column liability_column();

  void build_column(bool is_asset);
  QFrame *build_row(const Column &column, int number, const QString &name, double present_value);
  void add_item(const Column &column, const QString &name, const QString &type, double present_value,
                const Json &parameters);
  void delete_item(const Column &column, QFrame *widget);
  // Rows are built as they come into view: a column holds rows for its first records,
  // down to a little below what it shows, and keeps the room of the others below them,
  // so the list scrolls over the whole sheet. Scrolling down builds the rows it reaches.
  void fill_column(const Column &column);
  // One pass of fill_column for the list scrolled to `top`.
  void fill_column_at(const Column &column, int top);
  // Puts a built row at the end of its column, behind that column's last row in the
  // focus chain.
  void append_row(const Column &column, QFrame *row);
  int filling_assets = 0;
  int filling_liabilities = 0;
  bool refill_assets = false;
  bool refill_liabilities = false;
  // Runs an item dialog and, when it is accepted, adds its item to the column with the
  // present value the service gives.
  void add_from_dialog(ItemInputDialog &dialog, const QComboBox *type_combo, const Column &column);
  // Reads one stored column; on failure appends the reason to *problems, notes the key
  // in unread_columns and gives none.
  QList<BalanceSheetItem> read_stored_items(const char *key, QStringList *problems);
  // The stored columns the page could not read when it loaded (their keys). Each is
  // shown empty with its "+" off, left out of the net worth, and never written by Save,
  // so its stored text stays as it is.
  QStringList unread_columns;
  // What "Sheet Saved" adds while a column is unread; empty otherwise.
  QString unread_columns_note() const;
};

}  // namespace kelm
