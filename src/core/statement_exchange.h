#pragma once
// What a statement table exchanges with the service, as pure functions over a plain
// copy of the table's texts: the history rows sent for prediction, the rows of a
// saved prediction, the checks and plan for writing a prediction reply, the reading
// of saved rows, and the check of a history reply before any table is touched.

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "core/json.h"

namespace kelm::statements {

// How much of one statement a table can show. A saved prediction, a prediction reply or
// a history reply beyond these is refused before anything is built, with a message that
// says it is too large rather than damaged.
// History periods of one request: the symbol dialog asks for at most 10.
inline constexpr int kMaxHistoryPeriods = 40;
// Columns Add Period makes (the table's own limit).
inline constexpr int kMaxAddedPeriods = 30;
// Period columns of a table in all: the history, the 30 added and the predicted ones
// (three per prediction; a real table holds at most about 43).
inline constexpr int kMaxPeriodColumns = 200;
// Detail rows the user may have added to one statement, beyond its metric rows.
inline constexpr int kMaxDetailRows = 1000;
// A period label is a header: "2024-12-31", "Period 30", "Predicted Period 3".
inline constexpr int kMaxLabelLength = 100;
// A row name is one line of the Metric column: a name longer than this is shown cut,
// ending in an ellipsis; the row keeps the whole name for the next save.
inline constexpr qsizetype kMaxRowNameLength = 200;
// The longest text the service keeps of a saved prediction, in characters (code points,
// as the service counts them): a saved row name is read whole up to it.
inline constexpr qsizetype kMaxSavedTextLength = 1000;

// The rows one statement can hold: its metric rows, "No data available" and the detail rows.
int max_statement_rows(const QString &statement);

// A column the user adds and fills: its header begins with "Period".
bool is_future_period(const QString &header);

// The texts of one table, as the tree shows them when fully expanded.
struct TableSnapshot {
  // Header text of every column, columns 0 and 1 included.
  QStringList headers;
  // The columns that hold the loaded history, ascending.
  QList<int> history_columns;
  struct Leaf {
    QString name;
    QStringList cells;  // one text per column, columns 0 and 1 included
    bool custom = false;
  };
  // Rows without children, depth first in display order.
  QList<Leaf> leaves;
};

// One series per leaf, one point per history column; a cell that does not read as a
// number is sent as null. No series at all when there is no history column.
Json historical_data(const TableSnapshot &table);

// One saved row per leaf, one point per period column (every column from 2 on).
Json saved_rows(const TableSnapshot &table);

// Whether a request holds a number that JSON cannot carry (a history cell showing nan).
bool holds_non_finite_number(const Json &value);

struct PredictionPlan {
  // Labels the table lacks, in code-point order: appended as new columns.
  QStringList new_columns;
  struct Write {
    int leaf;    // index into the snapshot's leaves
    int column;  // counted after the new columns were appended
    QString text;
  };
  QList<Write> writes;
  // Lines to print: points whose label names a history column are not written.
  QStringList warnings;
};

// Checks one statement's reply rows and plans their writing; an error text instead when
// the rows cannot be shown (not a list, a missing member, a value that is not a finite
// number in a row the table has) or are more than the table can hold (more than
// `max_rows` rows, more period columns than kMaxPeriodColumns, a label longer than
// kMaxLabelLength). `locked_columns` are the history columns; they and the two columns
// before the periods are never written. Of two columns with the same header, the
// rightmost takes the value.
std::variant<PredictionPlan, QString> plan_predictions(const Json &rows, const QStringList &headers,
                                                       const QStringList &leaf_names, const QSet<int> &locked_columns,
                                                       int max_rows);

// A saved statement read back: a flat list of rows over the saved labels.
struct SavedTable {
  QStringList labels;              // ascending by code point
  QSet<QString> predicted_labels;  // labels of points saved as predicted
  struct Row {
    QString name;
    // The saved name was longer than kMaxSavedTextLength and `name` holds it cut.
    bool name_cut = false;
    bool custom = false;
    bool has_history_point = false;
    QStringList cells;  // one text per label, empty where the row has no point
  };
  QList<Row> rows;
};

// Reads one statement's saved rows (null reads as no rows); an error text when a row is
// not an object, its data is not a list, a label is not text or a value is neither a
// number nor null, and when there are more than `max_rows` rows, more labels than
// kMaxPeriodColumns or a label longer than kMaxLabelLength. A null value (or one that
// is not finite) leaves its cell empty. A row whose name is not text is named "Unknown";
// a name is read whole up to kMaxSavedTextLength characters, and a longer one is cut to
// that length (its last character an ellipsis) and marked as cut.
std::variant<SavedTable, QString> read_saved_rows(const Json &rows, int max_rows);

// A history reply must be null or a list of at most kMaxHistoryPeriods objects, each
// with a text report_date.
std::optional<QString> check_history_records(const Json &records);

// "2024-05-06T07:08:09.123456", the fraction left out when the microseconds are zero.
QString prediction_date_text(const QDateTime &local, int microseconds);

// "<user>_<TICKER>_<seconds since 1970>".
QString prediction_name(qint64 user_id, const QString &ticker, qint64 epoch_seconds);

}  // namespace kelm::statements
