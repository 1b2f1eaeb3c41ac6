#include "core/balance_sheet_item.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "core/numbers.h"
#include "core/stored_sheet.h"

namespace kelm {
namespace {

static_assert(kMaxPeriods == 1000, "input_messages::periods_too_large names the limit");

void write_string(const QString &s, std::string &out) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (QChar qc : s) {
    const char16_t c = qc.unicode();
    switch (c) {
      case u'"': out += "\\\""; continue;
      case u'\\': out += "\\\\"; continue;
      case u'\n': out += "\\n"; continue;
      case u'\r': out += "\\r"; continue;
      case u'\t': out += "\\t"; continue;
      case u'\b': out += "\\b"; continue;
      case u'\f': out += "\\f"; continue;
      default: break;
    }
    if (c >= 0x20 && c <= 0x7e) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\u";
      out.push_back(hex[(c >> 12) & 0xf]);
      out.push_back(hex[(c >> 8) & 0xf]);
      out.push_back(hex[(c >> 4) & 0xf]);
      out.push_back(hex[c & 0xf]);
    }
  }
  out.push_back('"');
}

void write_value(const Json &j, std::string &out) {
  switch (j.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += j.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(j.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(j.get<std::uint64_t>()); break;
    case Json::value_t::number_float: {
      const double d = j.get<double>();
      out += std::isfinite(d) ? shortest_round_trip(d) : std::string("null");
      break;
    }
    case Json::value_t::string: write_string(exact_text(j.get_ref<const std::string &>()), out); break;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json &e : j) {
        if (!first) out += ", ";
        first = false;
        write_value(e, out);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        write_string(exact_text(it.key()), out);
        out += ": ";
        write_value(it.value(), out);
      }
      out.push_back('}');
      break;
    }
    default: out += "null"; break;  // binary / discarded never occur in a record
  }
}

bool text_at(const Json &parameters, const char *key, QString &text) {
  if (!parameters.is_object()) return false;
  auto it = parameters.find(key);
  if (it == parameters.end() || !it->is_string()) return false;
  text = exact_text(it->get_ref<const std::string &>());
  return true;
}

QStringList text_list(const Json &parameters, const char *key) {
  QStringList out;
  if (!parameters.is_object()) return out;
  auto it = parameters.find(key);
  if (it == parameters.end() || !it->is_array()) return out;
  for (const Json &e : *it) out.append(e.is_string() ? exact_text(e.get_ref<const std::string &>()) : QString());
  return out;
}

}  // namespace

QStringList asset_type_names() { return item_type_names(ItemKind::Asset); }

QStringList liability_type_names() { return item_type_names(ItemKind::Liability); }

QStringList return_type_names() {
  return {QString::fromLatin1(item_types::simple_interest), QString::fromLatin1(item_types::compound_interest)};
}

Json to_json(const BalanceSheetItem &item) {
  if (item.stored.is_object()) return item.stored;
  Json j = Json::object();
  j["name"] = to_std(item.name);
  j["type"] = to_std(item.type);
  j["present_value"] = std::isfinite(item.present_value) ? item.present_value : 0.0;
  j["parameters"] = item.parameters.is_null() ? Json::object() : item.parameters;
  return j;
}

QString write_balance_sheet_items(const QList<BalanceSheetItem> &items) {
  std::string out = "[";
  bool first = true;
  for (const BalanceSheetItem &item : items) {
    if (!first) out += ", ";
    first = false;
    if (item.stored.is_object()) {
      write_value(item.stored, out);
      continue;
    }
    out += "{\"name\": ";
    write_string(item.name, out);
    out += ", \"type\": ";
    write_string(item.type, out);
    out += ", \"present_value\": ";
    out += shortest_round_trip(item.present_value);
    out += ", \"parameters\": ";
    write_value(item.parameters.is_null() ? Json::object() : item.parameters, out);
    out += "}";
  }
  out += "]";
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

std::optional<QList<BalanceSheetItem>> read_balance_sheet_items(const QString &text, QString *error) {
  auto fail = [error](const QString &why) -> std::optional<QList<BalanceSheetItem>> {
    if (error) *error = why;
    return std::nullopt;
  };
  QString reason;
  std::optional<Json> doc = read_stored_list(text, &reason);
  if (!doc) return fail(reason);
  QList<BalanceSheetItem> items;
  items.reserve(static_cast<qsizetype>(doc->size()));
  int index = 0;
  for (Json &entry : *doc) {
    ++index;
    const QString where = QStringLiteral("item %1: ").arg(index);
    if (!entry.is_object()) return fail(where + QStringLiteral("not an object"));
    BalanceSheetItem item;
    auto name = entry.find("name");
    if (name == entry.end() || !name->is_string()) return fail(where + QStringLiteral("no text name"));
    // Cut before anything measures it; the stored record keeps the whole name.
    item.name = exact_text_cut(name->get_ref<const std::string &>(), kMaxStoredNameShown);
    auto pv = entry.find("present_value");
    if (pv == entry.end() || !pv->is_number()) return fail(where + QStringLiteral("no numeric present_value"));
    item.present_value = pv->get<double>();
    // Earlier installations stored NaN or Infinity for a value the service could not
    // give. It counts as 0 here, as a failed request does, and is written back as 0.0.
    if (!std::isfinite(item.present_value)) {
      item.present_value = 0.0;
      *pv = 0.0;
    }
    // Only the name and the present value are needed to show a row; anything else is
    // kept as it came.
    if (auto type = entry.find("type"); type != entry.end() && type->is_string())
      item.type = exact_text_cut(type->get_ref<const std::string &>(), kMaxStoredNameShown);
    if (auto params = entry.find("parameters"); params != entry.end() && params->is_object()) item.parameters = *params;
    item.stored = std::move(entry);
    items.append(std::move(item));
  }
  if (error) error->clear();
  return items;
}

bool is_amount_text(QStringView text, NumberKind kind) {
  const TypedNumber typed = judge_typed_number(text, kind);
  // The stored text is read again by plain readers (the sums, the schedules, the
  // service): only a text they read as it was meant is taken.
  return typed.form == TypedForm::Number && typed.readings.isEmpty() && typed.value && std::isfinite(*typed.value);
}

PeriodCheck check_period_text(QStringView text) {
  const std::optional<std::int64_t> value = read_whole_number(text);
  if (!value) return PeriodCheck::Invalid;
  return *value > kMaxPeriods ? PeriodCheck::TooLarge : PeriodCheck::Ok;
}

namespace {

constexpr char kDecimalForm[] = "Write numbers with a point for decimals and no thousands separators, e.g. %1.";
constexpr char kUngroupedForm[] = "Write numbers without thousands separators, e.g. %1.";
// Both at once: one line, with an example of each.
constexpr char kDecimalAndUngroupedForm[] =
    "Write numbers with a point for decimals and no thousands separators, e.g. %1 or %2.";
// The example of the decimal form when no refused text gives one of its own.
constexpr char kDecimalExample[] = "8.5";
constexpr char kWholeForm[] = "Write periods as whole numbers in digits, e.g. 10.";
constexpr qsizetype kQuotedLength = 24;

QString field_name(const ItemParameter &parameter) {
  QString label = QString::fromLatin1(parameter.label).trimmed();
  if (label.endsWith(u':')) label.chop(1);
  return label.isEmpty() ? QString::fromLatin1(parameter.key) : label;
}

QString quoted(const QString &text) {
  return u'"' + (text.size() > kQuotedLength ? text.left(kQuotedLength) + QChar(0x2026) : text) + u'"';
}

// Both readings of a text that reads two ways, the likelier first: "1200 or 1.2"; empty
// for any other text.
QString two_readings(const QString &text, NumberKind kind) {
  const TypedNumber typed = judge_typed_number(text, kind);
  if (typed.form != TypedForm::Ambiguous || typed.readings.size() < 2) return {};
  return typed.readings[0].text + QStringLiteral(" or ") + typed.readings[1].text;
}

// What a refused text holds, after the field's name: "Cash Flow Amount is empty.",
// "Discount Rate (%): "8,5" is not a number.", "Cash Flow: "1.200" may be 1200 or 1.2.".
QString what_it_holds(const QString &field, const QString &text, bool whole, NumberKind kind = NumberKind::Amount) {
  if (text.isEmpty()) return QStringLiteral("%1 is empty.").arg(field);
  if (!whole)
    if (const QString readings = two_readings(text, kind); !readings.isEmpty())
      return QStringLiteral("%1: %2 may be %3.").arg(field, quoted(text), readings);
  return QStringLiteral("%1: %2 is not %3.")
      .arg(field, quoted(text), whole ? QStringLiteral("a whole number") : QStringLiteral("a number"));
}

// How each input is judged, and which of the two forms a refused one was meant to take.
struct Judged {
  QStringList problems;
  bool decimal_refused = false;
  bool whole_refused = false;
  // The first refused number written with thousands separators, without them: the
  // example of the form it takes.
  QString ungrouped;
  // The first refused number meant with decimals that can be shown written with a point
  // ("1.000,50" as 1000.50, a rate "2,125" as 2.125): the example of the decimal form.
  QString decimal_example;
  // The first refused text that reads two ways, with both readings: "Write "1.200" as
  // 1200 or 1.2, whichever you meant."
  QString two_ways;

  // Records how a refused amount or rate was meant. A number with thousands separators is
  // told to go without them, with a point before its decimals where it had a comma; a
  // comma before three digits is a rate's decimals but an amount's thousands (never the
  // rate a thousand times larger); anything else is told the decimal form.
  void refused_number(const QString &text, NumberKind kind) {
    const TypedNumber typed = judge_typed_number(text, kind);
    if (const QString readings = two_readings(text, kind); !readings.isEmpty()) {
      if (two_ways.isEmpty())
        two_ways = QStringLiteral("Write %1 as %2, whichever you meant.").arg(quoted(text), readings);
      return;
    }
    if (typed.form != TypedForm::Grouped && typed.form != TypedForm::Ambiguous &&
        typed.form != TypedForm::DecimalComma) {
      decimal_refused = true;
      return;
    }
    const NumberReading &reading = typed.readings.first();
    if (reading.point) {
      decimal_refused = true;
      if (decimal_example.isEmpty()) decimal_example = reading.text;
    } else if (ungrouped.isEmpty()) {
      ungrouped = reading.text;
    }
  }
};

Judged judge_item_inputs(const QString &name, const QString &type, const Json &parameters) {
  Judged judged;
  QStringList &problems = judged.problems;
  if (name.isEmpty()) problems.append(QString::fromLatin1(input_messages::name_required));

  // An unknown type has no parameter checks.
  const ItemType *item_type = find_item_type(type);
  if (!item_type) return judged;

  if (item_type->is_custom()) {
    // One line per failing row, naming the row and each of its cells that fails; the rows
    // after a failing row are still tested.
    const QStringList flows = text_list(parameters, item_keys::cash_flows);
    const QStringList rates = text_list(parameters, item_keys::rates);
    const qsizetype rows = std::max(flows.size(), rates.size());
    for (qsizetype r = 0; r < rows; ++r) {
      const QString flow = flows.value(r);
      const QString rate = rates.value(r);
      const bool flow_ok = is_amount_text(flow, NumberKind::Amount);
      const bool rate_ok = is_amount_text(rate, NumberKind::Rate);
      if (flow_ok && rate_ok) continue;
      QString line = QString::fromLatin1(input_messages::invalid_row_prefix) + QString::number(r + 1) + u'.';
      if (!flow_ok) {
        line += u' ' + what_it_holds(QString::fromLatin1(custom_columns::cash_flow), flow, false);
        judged.refused_number(flow, NumberKind::Amount);
      }
      if (!rate_ok) {
        line += u' ' + what_it_holds(QString::fromLatin1(custom_columns::rate), rate, false, NumberKind::Rate);
        judged.refused_number(rate, NumberKind::Rate);
      }
      problems.append(line);
    }
    QString future;
    if (!text_at(parameters, item_keys::future_value, future) || !is_amount_text(future, NumberKind::Amount)) {
      const ItemParameter *row = item_type->parameter(item_keys::future_value);
      problems.append(QString::fromLatin1(input_messages::invalid_future_value) + u' ' +
                      what_it_holds(row ? field_name(*row) : QString(), future, false));
      judged.refused_number(future, NumberKind::Amount);
    }
    return judged;
  }

  // One line for every parameter that fails, in form order, naming the field; the
  // return type is picked from a list and needs no check.
  for (const ItemParameter &parameter : item_type->parameters) {
    const bool whole = parameter.value == ValueKind::WholeCount;
    if (!whole && parameter.value != ValueKind::Amount && parameter.value != ValueKind::Rate) continue;
    QString text;
    const bool present = text_at(parameters, parameter.key, text);
    const QString field = field_name(parameter);
    if (!whole) {
      const NumberKind kind = parameter.value == ValueKind::Rate ? NumberKind::Rate : NumberKind::Amount;
      if (present && is_amount_text(text, kind)) continue;
      problems.append(what_it_holds(field, text, false, kind) + u' ' +
                      QString::fromLatin1(input_messages::invalid_numbers));
      judged.refused_number(text, kind);
      continue;
    }
    const PeriodCheck check = present ? check_period_text(text) : PeriodCheck::Invalid;
    if (check == PeriodCheck::Ok) continue;
    if (check == PeriodCheck::TooLarge) {
      // A number in the right form, past the bound: its own message says so.
      problems.append(QStringLiteral("%1: %2 is too large. ").arg(field, quoted(text)) +
                      QString::fromLatin1(input_messages::periods_too_large));
      continue;
    }
    problems.append(what_it_holds(field, text, true) + u' ' + QString::fromLatin1(input_messages::invalid_numbers));
    judged.whole_refused = true;
  }
  return judged;
}

}  // namespace

QStringList check_item_inputs(const QString &name, const QString &type, const Json &parameters) {
  return judge_item_inputs(name, type, parameters).problems;
}

QString item_input_hint(const QString &type, const Json &parameters) {
  // The name plays no part in the forms.
  const Judged judged = judge_item_inputs(QStringLiteral("name"), type, parameters);
  QStringList forms;
  const QString decimal_example =
      judged.decimal_example.isEmpty() ? QString::fromLatin1(kDecimalExample) : judged.decimal_example;
  if (judged.decimal_refused && !judged.ungrouped.isEmpty())
    forms.append(QString::fromLatin1(kDecimalAndUngroupedForm).arg(decimal_example, judged.ungrouped));
  else if (judged.decimal_refused)
    forms.append(QString::fromLatin1(kDecimalForm).arg(decimal_example));
  else if (!judged.ungrouped.isEmpty())
    forms.append(QString::fromLatin1(kUngroupedForm).arg(judged.ungrouped));
  if (!judged.two_ways.isEmpty()) forms.append(judged.two_ways);
  if (judged.whole_refused) forms.append(QString::fromLatin1(kWholeForm));
  return forms.join(u' ');
}

}  // namespace kelm
