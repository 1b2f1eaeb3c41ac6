/*
 * Converts statement tables to and from the JSON exchanged with the service. Going out, the leaves
 * of a table snapshot become history series or rows to save. Coming in, replies are checked and
 * turned into a plan of cell writes or a table of saved rows, with a text saying why when a reply
 * is refused. Both incoming converters go over the rows twice: the first pass gathers the period
 * labels, the second places values in the columns those labels define. Nothing here changes a
 * table; the caller gets data to apply.
 */
#include "core/statement_exchange.h"

#include <QHash>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/numbers.h"
#include "core/statement_metrics.h"
#include "core/statement_values.h"
#include "core/stored_sheet.h"

namespace kelm::statements {
namespace {

// A cell that does not read as a number becomes null here, whereas saved_rows writes 0.0 for it.
Json point_value(const QString &text) {
  if (auto v = read_cell_number(text)) return *v;
  return nullptr;
}

// Comparing QStrings directly goes by UTF-16 units, which puts characters beyond U+FFFF too early:
// U+1F600 begins with the unit D83D and would sort before U+FF01. Converting to UCS-4 first gives
// the true code point order.
bool code_point_less(const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); }

// Told apart from a damaged reply: the reply may be sound, but the page cannot show it.
QString too_large(std::size_t count, const QString &what, int bound) {
  return QStringLiteral("too large for this page: ") + format_whole(qint64(std::min<std::size_t>(count, INT64_MAX))) +
         u' ' + what + QStringLiteral(", at most ") + format_whole(bound) + QStringLiteral(" can be shown");
}

// A saved row name, whole up to kMaxSavedTextLength characters counted as the service
// counts them (code points); a longer one is cut to that many, its last an ellipsis, and
// *cut is set. Only a prefix of a long name is converted: a character takes at most four
// bytes (an invalid byte becomes one character).
QString saved_name(const std::string &utf8, bool *cut) {
  // Room for one character more than may be kept, so that the loop below can still see that the
  // name is too long. If the byte cut splits a character, the damage lies behind the part that is
  // kept.
  const std::size_t enough = static_cast<std::size_t>(kMaxSavedTextLength + 1) * 4;
  QString name = exact_text(utf8.size() <= enough ? utf8 : utf8.substr(0, enough));
  qsizetype characters = 0;
  qsizetype last_start = 0;  // where the kMaxSavedTextLength-th character starts
  for (qsizetype i = 0; i < name.size(); ++i) {
    // The second half of a surrogate pair belongs to the character already counted.
    if (name[i].isLowSurrogate() && i > 0 && name[i - 1].isHighSurrogate()) continue;
    if (++characters == kMaxSavedTextLength) last_start = i;
    if (characters > kMaxSavedTextLength) {
      *cut = true;
      // Cutting where the last allowed character starts makes room for the ellipsis and never
      // splits a surrogate pair. If the limit were 5, "abcdef" would become "abcd" and the
      // ellipsis.
      name.truncate(last_start);
      return name + QChar(0x2026);
    }
  }
  *cut = false;
  return name;
}

// A group adds the leaves below it, at any depth, but nothing for itself.
int leaf_count(const std::vector<MetricDefinition> &metrics) {
  int count = 0;
  for (const MetricDefinition &m : metrics) count += m.is_group() ? leaf_count(m.children) : 1;
  return count;
}

}  // namespace

int max_statement_rows(const QString &statement) {
  return leaf_count(metrics_for_statement(statement)) + 1 + kMaxDetailRows;
}

// The header must begin with the word, so "Period 3" matches and "Predicted Period 3" does not.
bool is_future_period(const QString &header) { return header.startsWith(QLatin1String("Period")); }

// Gives one series per leaf, in table order. Without history columns the result is an empty list,
// not a list of series without points.
Json historical_data(const TableSnapshot &table) {
  Json out = Json::array();
  if (table.history_columns.isEmpty()) return out;
  for (const TableSnapshot::Leaf &leaf : table.leaves) {
    Json data = Json::array();
    for (int column : table.history_columns) {
      Json point = Json::object();
      point["period_label"] = to_std(table.headers.value(column));
      point["value"] = point_value(leaf.cells.value(column));
      data.push_back(std::move(point));
    }
    Json series = Json::object();
    series["metric_name"] = to_std(leaf.name);
    series["data"] = std::move(data);
    out.push_back(std::move(series));
  }
  return out;
}

Json saved_rows(const TableSnapshot &table) {
  Json out = Json::array();
  for (const TableSnapshot::Leaf &leaf : table.leaves) {
    Json data = Json::array();
    // Columns 0 and 1 hold the row's buttons and its name; the periods start at 2.
    for (int column = 2; column < table.headers.size(); ++column) {
      const QString label = table.headers[column];
      Json point = Json::object();
      point["period_label"] = to_std(label);
      point["value"] = read_cell_number(leaf.cells.value(column)).value_or(0.0);
      const bool historical = label.startsWith(QLatin1String("FY")) || label.startsWith(u'Q');
      point["is_historical"] = historical;
      // A label can be neither historical nor predicted: "Period 3" gets false for both.
      point["is_predicted"] = !historical && label.contains(QLatin1String("Predicted Period"));
      data.push_back(std::move(point));
    }
    Json row = Json::object();
    row["metric_name"] = to_std(leaf.name);
    row["is_custom"] = leaf.custom;
    row["data"] = std::move(data);
    out.push_back(std::move(row));
  }
  return out;
}

// Only floating-point values can be infinite or not-a-number, so integers pass without a look.
// Lists and objects are searched at any depth, and the first hit ends the search.
bool holds_non_finite_number(const Json &value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured())
    for (const Json &child : value)
      if (holds_non_finite_number(child)) return true;
  return false;
}

// Returns either a complete plan or the reason for refusing the reply, never a part of a plan.
// `headers` is the full header row, including the two columns that are not periods, and the column
// numbers in the plan count from its start.
std::variant<PredictionPlan, QString> plan_predictions(const Json &rows, const QStringList &headers,
                                                       const QStringList &leaf_names, const QSet<int> &locked_columns,
                                                       int max_rows) {
  if (!rows.is_array()) return QStringLiteral("the rows are not a list");
  if (rows.size() > std::size_t(max_rows)) return too_large(rows.size(), QStringLiteral("rows"), max_rows);

  QHash<QString, int> leaf_index;
  // When two leaves share a name, the later one receives the values.
  for (int i = 0; i < leaf_names.size(); ++i) leaf_index[leaf_names[i]] = i;
  // Of two columns with the same header the rightmost takes the value: a history column
  // and a later column under the same label leave the later one writable.
  QHash<QString, int> header_index;
  for (int i = 0; i < headers.size(); ++i) header_index.insert(headers[i], i);
  // The first two headers are no periods; the max keeps a shorter header list from giving a
  // negative count.
  const qsizetype period_columns = std::max<qsizetype>(0, headers.size() - 2);

  PredictionPlan plan;
  QSet<QString> new_labels;
  // This pass checks the shape of every row and gathers the labels the table lacks, also from rows
  // whose metric the table does not have. The second pass depends on these checks.
  for (const Json &row : rows) {
    if (!row.is_object()) return QStringLiteral("a row is not an object");
    auto data = row.find("data");
    if (data == row.end() || !data->is_array()) return QStringLiteral("a row has no list of periods (data)");
    if (data->size() > std::size_t(kMaxPeriodColumns))
      return too_large(data->size(), QStringLiteral("periods in one row"), kMaxPeriodColumns);
    for (const Json &point : *data) {
      if (!point.is_object()) return QStringLiteral("a period is not an object");
      auto label = point.find("period_label");
      if (label == point.end() || !label->is_string())
        return QStringLiteral("a period has no text label (period_label)");
      const QString text = to_q(label->get<std::string>());
      if (text.size() > kMaxLabelLength)
        return too_large(std::size_t(text.size()), QStringLiteral("characters in a period label"), kMaxLabelLength);
      if (header_index.contains(text) || new_labels.contains(text)) continue;
      new_labels.insert(text);
      plan.new_columns << text;
      // Tested at each new label, so the list stops growing as soon as the bound is passed.
      if (period_columns + plan.new_columns.size() > kMaxPeriodColumns)
        return too_large(std::size_t(period_columns + plan.new_columns.size()), QStringLiteral("period columns"),
                         kMaxPeriodColumns);
    }
  }
  // Sorting makes the column order independent of the order in the reply, and it must come before
  // the indexes are given out. With five headers, the first new label in sorted order gets column
  // 5.
  std::sort(plan.new_columns.begin(), plan.new_columns.end(), code_point_less);
  // Appended after every column the table has, repeated headers included.
  for (int i = 0; i < plan.new_columns.size(); ++i) header_index.insert(plan.new_columns[i], int(headers.size()) + i);

  for (const Json &row : rows) {
    auto name = row.find("metric_name");
    if (name == row.end() || !name->is_string()) return QStringLiteral("a row has no text name (metric_name)");
    const QString metric = to_q(name->get<std::string>());
    auto leaf = leaf_index.find(metric);
    // A metric the table does not have is skipped before its values are looked at, so a bad value
    // there does not refuse the reply.
    if (leaf == leaf_index.end()) continue;
    // Neither this `at` nor the one for the label can throw: the first pass found a list and a
    // text label in each place.
    for (const Json &point : row.at("data")) {
      const QString label = to_q(point.at("period_label").get<std::string>());
      auto value = point.find("value");
      if (value == point.end() || !value->is_number())
        return QStringLiteral("the value of '%1' for '%2' is not a number").arg(metric, label);
      if (!std::isfinite(value->get<double>()))
        return QStringLiteral("the value of '%1' for '%2' is not a finite number").arg(metric, label);
      auto column = header_index.find(label);
      if (column == header_index.end()) {
        plan.warnings << QStringLiteral("Warning: Period label '%1' not found in headers.").arg(label);
        continue;
      }
      // The row's buttons and its name are the table's own, like the history.
      if (*column < 2) {
        plan.warnings
            << QStringLiteral("Warning: Period label '%1' names no period column; it is left as it was.").arg(label);
        continue;
      }
      if (locked_columns.contains(*column)) {
        plan.warnings
            << QStringLiteral("Warning: Period label '%1' is a history period; it is left as it was.").arg(label);
        continue;
      }
      // If a reply names the same metric and period twice, both writes are kept in the order of
      // the reply.
      plan.writes.append({*leaf, *column, format_cell_value(value->get<double>())});
    }
  }
  return plan;
}

// Null gives an empty table, not a refusal. Every row gets one cell for each label of the whole
// table, which is why all labels must be known and sorted before the first row is built.
std::variant<SavedTable, QString> read_saved_rows(const Json &rows, int max_rows) {
  SavedTable table;
  if (rows.is_null()) return table;
  if (!rows.is_array()) return QStringLiteral("the saved rows are not a list");
  if (rows.size() > std::size_t(max_rows)) return too_large(rows.size(), QStringLiteral("saved rows"), max_rows);
  QSet<QString> seen;
  for (const Json &row : rows) {
    if (!row.is_object()) return QStringLiteral("a saved row is not an object");
    auto data = row.find("data");
    if (data != row.end() && !data->is_array()) return QStringLiteral("a saved row's periods (data) are not a list");
    // A row without periods is allowed; the second pass still adds it, with empty cells.
    if (data == row.end()) continue;
    if (data->size() > std::size_t(kMaxPeriodColumns))
      return too_large(data->size(), QStringLiteral("periods in one saved row"), kMaxPeriodColumns);
    for (const Json &point : *data) {
      if (!point.is_object()) return QStringLiteral("a saved period is not an object");
      auto label = point.find("period_label");
      if (label == point.end() || label->is_null()) continue;
      if (!label->is_string()) return QStringLiteral("a saved period label is not text");
      const QString text = to_q(label->get<std::string>());
      if (text.isEmpty()) continue;
      if (text.size() > kMaxLabelLength)
        return too_large(std::size_t(text.size()), QStringLiteral("characters in a period label"), kMaxLabelLength);
      if (!seen.contains(text)) {
        seen.insert(text);
        table.labels << text;
        if (table.labels.size() > kMaxPeriodColumns)
          return too_large(std::size_t(table.labels.size()), QStringLiteral("period labels"), kMaxPeriodColumns);
      }
      auto predicted = point.find("is_predicted");
      // One point marked as predicted is enough to mark its label for the whole table.
      if (predicted != point.end() && predicted->is_boolean() && predicted->get<bool>())
        table.predicted_labels.insert(text);
    }
  }
  std::sort(table.labels.begin(), table.labels.end(), code_point_less);
  QHash<QString, int> position;
  for (int i = 0; i < table.labels.size(); ++i) position[table.labels[i]] = i;

  for (const Json &row : rows) {
    SavedTable::Row out;
    // A name that is not text is no name. A name is kept whole, as far as the service
    // keeps one, so that Save All sends it back as it was saved; the table shows a line.
    auto name = row.find("metric_name");
    if (name == row.end() || !name->is_string())
      out.name = QStringLiteral("Unknown");
    else
      out.name = saved_name(name->get_ref<const std::string &>(), &out.name_cut);
    auto custom = row.find("is_custom");
    // Only a JSON true counts; a number or a text leaves the row not custom.
    out.custom = custom != row.end() && custom->is_boolean() && custom->get<bool>();
    // All cells exist before the points are read, so the position found for a label is a valid
    // index whatever order the points come in.
    for (int i = 0; i < table.labels.size(); ++i) out.cells << QString();
    auto data = row.find("data");
    if (data != row.end()) {
      for (const Json &point : *data) {
        auto label = point.find("period_label");
        if (label == point.end() || !label->is_string()) continue;
        auto at = position.find(to_q(label->get<std::string>()));
        // Empty labels end up here, since the first pass did not collect them.
        if (at == position.end()) continue;
        // A point without any value keeps this 0.0 and shows as a number, unlike an explicit null,
        // which leaves the cell empty.
        double number = 0.0;
        auto value = point.find("value");
        if (value != point.end()) {
          if (!value->is_number() && !value->is_null())
            return QStringLiteral("a saved value of '%1' is neither a number nor empty").arg(out.name);
          // An older version saved a typed "nan" as null: the cell reopens empty.
          number = value->is_number() ? value->get<double>() : std::nan("");
        }
        out.cells[*at] = std::isfinite(number) ? format_cell_value(number) : QString();
        auto historical = point.find("is_historical");
        // A single historical point, under any label, sets the flag for the whole row.
        if (historical != point.end() && historical->is_boolean() && historical->get<bool>())
          out.has_history_point = true;
      }
    }
    table.rows.append(std::move(out));
  }
  return table;
}

// No text means that the reply can be used, and null passes as a reply without periods. A
// report_date only has to be text; whether it reads as a date is not checked here.
std::optional<QString> check_history_records(const Json &records) {
  if (records.is_null()) return std::nullopt;
  if (!records.is_array()) return QStringLiteral("The reply is not a list of periods.");
  if (records.size() > std::size_t(kMaxHistoryPeriods))
    return QStringLiteral("The reply is too large for this page: ") + format_whole(qint64(records.size())) +
           QStringLiteral(" periods, at most ") + format_whole(kMaxHistoryPeriods) + QStringLiteral(" can be shown.");
  for (const Json &record : records) {
    if (!record.is_object()) return QStringLiteral("A period of the reply is not an object.");
    auto date = record.find("report_date");
    if (date == record.end() || !date->is_string()) return QStringLiteral("A period of the reply has no report_date.");
  }
  return std::nullopt;
}

// The fraction comes from `microseconds` alone; milliseconds held in `local` are ignored. The
// value should be from 0 to 999999 to fit the six digits: 250 is written ".000250", and 0 leaves
// the fraction out. No time zone is written.
QString prediction_date_text(const QDateTime &local, int microseconds) {
  const QDate d = local.date();
  const QTime t = local.time();
  QString text = format_whole(d.year(), 4) + u'-' + format_whole(d.month(), 2) + u'-' + format_whole(d.day(), 2) +
                 u'T' + format_whole(t.hour(), 2) + u':' + format_whole(t.minute(), 2) + u':' +
                 format_whole(t.second(), 2);
  if (microseconds != 0) text += u'.' + format_whole(microseconds, 6);
  return text;
}

// User 7, ticker "XYZ" and second 1000 give "7_XYZ_1000". The ticker goes in unchanged,
// underscores included.
QString prediction_name(qint64 user_id, const QString &ticker, qint64 epoch_seconds) {
  return QString::fromLatin1(std::to_string(user_id)) + u'_' + ticker + u'_' +
         QString::fromLatin1(std::to_string(epoch_seconds));
}

}  // namespace kelm::statements
