/*
 * Turns a filled valuation form into a fair value, and that value into the text shown and the
 * record saved. check_form comes first and refuses texts by the kinds and bounds that input_rows
 * gives; the valuing functions then read the same rows again by label. Four methods are computed
 * here, while DCF and residual income are split into a function that builds the request body and
 * one that reads the reply, with the sending left to the caller. Nothing is kept between calls.
 * Most failures come back as a Notice, but row_number, dcf_request and save_record can throw.
 */
#include "core/valuation_methods.h"

#include "core/numbers.h"
#include "core/stored_requests.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>
#include <stdexcept>

namespace kelm::valuation {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The text is more than a caption: a form carries its method as this text, method_of finds the
// method by it, and save_record sends it as method_name.
struct MethodName {
  Method method;
  const char *text;
};

// The order here is the order method_texts returns. A form holding a text that is no longer in
// this table has no method, so its rows lose their kinds and bounds and its record loses its
// period_type.
constexpr MethodName kMethods[] = {
    {Method::Dcf, "Discounted Cash Flow Model (DCF)"},
    {Method::Ddm, "Dividend Discount Model (DDM)"},
    {Method::Pe, "Price-Earnings Ratio Model (P/E)"},
    {Method::Pb, "Price-to-Book Model (P/B)"},
    {Method::EvSales, "EV/Sales Model"},
    {Method::ResidualIncome, "Residual Income Model"},
};

// Shared by outcome_text, which writes it, and result_of_outcome, which looks for it, so the two
// cannot drift apart.
constexpr char kResultMarker[] = "Valuation Result: ";

// The values are positional and must follow the order of InputRow's fields. Every row made here
// takes at most two decimals, which bounds_refusal enforces.
InputRow bounded(const char *label, double bottom, double top, NumberKind kind = NumberKind::Amount) {
  return {QString::fromLatin1(label), false, true, bottom, top, 2, kind};
}
InputRow rate(const char *label, double top) { return bounded(label, 0, top, NumberKind::Rate); }
InputRow per_share(const char *label, double top) { return bounded(label, 0, top, NumberKind::PerShare); }
// A multiple without a range: it may be negative and as finely divided as the user likes, since
// bounds_refusal passes over rows that are not bounded.
InputRow any_multiple(const char *label) {
  return {QString::fromLatin1(label), false, false, -kInf, kInf, 1000, NumberKind::Multiple};
}

// The row of the form's method with this label: a parameter row or a cash-flow row.
std::optional<InputRow> input_row_of(const ValuationForm &form, const QString &label) {
  if (const auto method = method_of(form.method_text)) {
    for (const InputRow &row : input_rows(*method))
      if (row.label == label) return row;
    // Cash-flow rows are not part of input_rows, because their count depends on the years, so they
    // are recognised by their prefix. Year 0 will do for all of them: the year changes only the
    // label, not the bounds or the kind.
    if (*method == Method::Dcf && label.startsWith(QLatin1String(rows::cash_flow_prefix)))
      return cash_flow_input_row(0);
  }
  return std::nullopt;
}

// The kind of number a row of the form holds; the cash-flow rows hold amounts.
NumberKind kind_of_row(const ValuationForm &form, const QString &label) {
  // A label or method text that the tables do not know also falls back to an amount, so reading
  // such a row never fails for want of a kind.
  const auto row = input_row_of(form, label);
  return row ? row->kind : NumberKind::Amount;
}

// The number of decimals a number in the reader's form has, as its value has them:
// trailing zeros do not count, an exponent moves the point ("1.25e-1" has three).
int decimal_places(QStringView number) {
  number = number.trimmed();
  qsizetype e = 0;
  while (e < number.size() && number[e] != u'e' && number[e] != u'E') ++e;
  const QStringView mantissa = number.first(e);
  // Signed and wide, because a positive exponent can take the count below zero before the final
  // clamp.
  long long places = 0;
  if (const qsizetype point = mantissa.indexOf(u'.'); point >= 0) {
    // Only the end is stripped, so "1.50" counts one decimal and "1.05" counts two.
    QStringView decimals = mantissa.sliced(point + 1);
    while (!decimals.isEmpty() && (decimals.back() == u'0' || decimals.back() == u'_')) decimals.chop(1);
    for (QChar c : decimals)
      if (c != u'_') ++places;
  }
  if (e < number.size()) {
    // The reader takes digits with single underscores; this far out only the sign matters.
    long long exponent = 0;
    // The sign is stepped over before the digits are read. The exponent stops growing once it
    // reaches a million, so a very long run of digits cannot overflow it.
    qsizetype k = e + 1;
    const bool negative = k < number.size() && number[k] == u'-';
    if (k < number.size() && (number[k] == u'+' || number[k] == u'-')) ++k;
    for (; k < number.size(); ++k)
      if (number[k] != u'_' && exponent < 1'000'000) exponent = exponent * 10 + (number[k].unicode() - u'0');
    // "1.25e-1" gives 2 + 1 = 3 decimals, "1.25e1" gives 2 - 1 = 1.
    places += negative ? exponent : -exponent;
  }
  // "5e3" comes to -3 and is reported as 0; the upper limit keeps the count within an int.
  return static_cast<int>(std::clamp(places, 0LL, 1'000'000LL));
}

// A bound as the user writes it: plain digits, "1000000000000" for 1e12.
QString bound_text(double bound) { return QString::fromStdString(std::to_string(static_cast<long long>(bound))); }

// The refusal of a row whose number lies outside the row's bounds or has more decimals
// than it takes, or nullopt. The field never refuses a key, so this is where its bounds
// hold. Texts that are no finite number are left to the method's own refusal.
std::optional<QString> bounds_refusal(const Row &row, const InputRow &input_row) {
  // Spin box rows are passed over here; for the years, dcf_request checks the range itself.
  if (!input_row.bounded || input_row.spin_box) return std::nullopt;
  const TypedNumber typed = judge_typed_number(row.text, input_row.kind);
  if (typed.form != TypedForm::Number || !typed.value || !std::isfinite(*typed.value)) return std::nullopt;
  // Label and text are put in by one arg call, and the rest is appended rather than filled in
  // later, so a "%1" typed by the user stays as typed.
  const QString head = QStringLiteral("%1 reads \"%2\": ").arg(row.label, row.text);
  if (*typed.value < input_row.bottom || *typed.value > input_row.top)
    return head +
           QStringLiteral("please write a number from %1 to %2.").arg(bound_text(input_row.bottom), bound_text(input_row.top));
  // Decimals are counted in the reading that was meant, not in the raw text: a share count typed
  // "1.234" and meant as 1234 would otherwise seem to have three decimals.
  const QString meant = typed.readings.isEmpty() ? row.text : typed.readings.first().text;
  if (decimal_places(meant) > input_row.decimals)
    return head + QStringLiteral("please write the number with at most %1 decimals.").arg(input_row.decimals);
  return std::nullopt;
}

// How to write a number the reader takes, after "please write the number ".
QString how_to_write(const NumberReading &reading) {
  // A reading can need both hints at once, so the combined case has to be tested before the single
  // ones.
  if (reading.point && reading.ungrouped)
    return QStringLiteral("with a decimal point and without thousands separators, like %1").arg(reading.text);
  if (reading.point) return QStringLiteral("with a decimal point, like %1").arg(reading.text);
  return QStringLiteral("without thousands separators, like %1").arg(reading.text);
}

// The refusal of a row typed with separators the reader does not take, or nullopt. Read
// as thousands "8,5" would silently become 85, and read as a decimal comma
// "1,000,000,000" would not be read at all: the row is named with the way to write it,
// and a text that reads two ways ("1.200", "2,125") with the readings its kind of number
// leaves, the likelier first (an amount's thousands, the decimals of a rate, a multiple or
// a per-share amount). A text without a comma that is no number is left to the method's
// own refusal.
std::optional<QString> typed_number_refusal(const Row &row, NumberKind kind) {
  // The switch either returns or leaves at least one way of writing the number; without one, the
  // sentence built below it would have no ending.
  const TypedNumber typed = judge_typed_number(row.text, kind);
  QStringList ways;
  switch (typed.form) {
    case TypedForm::Number: return std::nullopt;
    case TypedForm::Grouped:
    case TypedForm::Ambiguous:
      for (const NumberReading &reading : typed.readings) ways << how_to_write(reading);
      break;
    // Relies on a decimal comma coming with at least one reading, as first() must not be called on
    // an empty list.
    case TypedForm::DecimalComma: ways << how_to_write(typed.readings.first()); break;
    case TypedForm::NotANumber:
      if (!row.text.contains(u',')) return std::nullopt;
      ways << QStringLiteral("with a decimal point, like 8.5");
      break;
  }
  return QStringLiteral("%1 reads \"%2\": please write the number ").arg(row.label, row.text) +
         ways.join(QStringLiteral(", or ")) + u'.';
}

// The texts a failed number reading is described by, the way a parser reports it.
QString not_a_number(const QString &text) { return QStringLiteral("could not read '%1' as a number").arg(text); }

// Kept apart from not_a_number so that "1e999", which reads as a number, is not reported as
// unreadable.
QString not_finite(const QString &text) { return QStringLiteral("'%1' is not a finite number").arg(text); }

// A row's number in the reading its kind takes ("1.000" shares are a thousand), or
// nullopt for a text the row does not take, a text that reads two ways included.
std::optional<double> typed_value(const ValuationForm &form, const QString &label, const QString &text) {
  // The kind comes from the same lookup check_form uses, so a text is valued in the reading it was
  // checked in.
  const TypedNumber typed = judge_typed_number(text, kind_of_row(form, label));
  return typed.form == TypedForm::Number ? typed.value : std::nullopt;
}

// Only finite numbers take part in a valuation: "nan", "inf" and "1e999" read as
// numbers but would show as a result that Save cannot send.
std::optional<double> number_of_row(const ValuationForm &form, const QString &label) {
  // A missing row, an unreadable text and a number that is not finite all give nullopt, so callers
  // can only refuse the input as a whole. row_number tells the three apart by throwing.
  const auto text = form.row(label);
  if (!text) return std::nullopt;
  const auto value = typed_value(form, label, *text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

bool finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

const char kNotFiniteResult[] = "the result is not a finite number";

Notice warning(const QString &title, const QString &text) { return {Notice::Kind::Warning, title, text}; }
Notice error(const QString &text) { return warning(QStringLiteral("Error"), text); }

// Parameters are saved as the text the user typed, not as the number it was read as. A row the
// form does not have becomes null, which is how save_record leaves out what a method does not use.
Json text_or_null(const ValuationForm &form, const char *label) {
  const auto text = form.row(QString::fromLatin1(label));
  return text ? Json(to_std(*text)) : Json(nullptr);
}

}  // namespace

// The checks run from the outside in: no reply, then the status, then the body. An error status is
// therefore reported as such even when its body is valid JSON. *json is written only when nullopt
// is returned, and must not be a null pointer.
std::optional<QString> call_failure(bool replied, int status, const QByteArray &body, const QString &transport_error,
                                    Json *json) {
  if (!replied) return transport_error.isEmpty() ? QStringLiteral("no reply from the service") : transport_error;
  if (status >= 400 && status <= 599) return QStringLiteral("the service answered with %1").arg(status_line(status));
  // The refusal separates a body beyond the parser's bounds, which is told with its reason, from
  // one that is simply not JSON.
  JsonRefusal refusal;
  auto parsed = parse_json(body, &refusal);
  if (!parsed)
    return refusal.beyond_bound ? QStringLiteral("the reply is too large: %1").arg(refusal.reason)
                                : QStringLiteral("the reply is not JSON");
  *json = std::move(*parsed);
  return std::nullopt;
}

QList<QString> method_texts() {
  QList<QString> texts;
  for (const MethodName &m : kMethods) texts << QString::fromLatin1(m.text);
  return texts;
}

QString method_text(Method method) {
  for (const MethodName &m : kMethods)
    if (m.method == method) return QString::fromLatin1(m.text);
  return {};
}

// The comparison is exact, case and spaces included.
std::optional<Method> method_of(const QString &text) {
  for (const MethodName &m : kMethods)
    if (text == QLatin1String(m.text)) return m.method;
  return std::nullopt;
}

// dcf_request finds the cash flows by this very label, with years counted from 1, so the rows of a
// form have to be named through this function.
QString cash_flow_label(int year) {
  return QString::fromLatin1(rows::cash_flow_prefix) + QString::fromStdString(std::to_string(year));
}

// Bounds belong to a method and label together: the growth rate may reach 100 for DCF but only 20
// for residual income. They take effect through check_form, so a change here changes what is
// refused there.
QList<InputRow> input_rows(Method method) {
  switch (method) {
    case Method::Dcf:
      return {rate(rows::discount_rate, 100), rate(rows::growth_rate, 100),
              InputRow{QString::fromLatin1(rows::years), true, false, kMinYears, kMaxYears, 0}};
    case Method::Ddm: return {rate(rows::required_return, 100), rate(rows::dividend_growth, 100)};
    case Method::Pe: return {any_multiple(rows::pe_multiple), per_share(rows::predicted_eps, 1e4)};
    case Method::Pb: return {any_multiple(rows::pb_multiple), per_share(rows::book_value, 1e8)};
    // Net debt is the one row here that may be negative, for a company with more cash than debt.
    // The share count may be 0 by its bounds, and value_ev_sales refuses that separately.
    case Method::EvSales:
      return {bounded(rows::ev_sales_multiple, 0, 1e12, NumberKind::Multiple), bounded(rows::annual_sales, 0, 1e12),
              bounded(rows::net_debt, -1e12, 1e12), bounded(rows::total_shares, 0, 1e10, NumberKind::Count)};
    case Method::ResidualIncome:
      return {rate(rows::discount_rate, 100), rate(rows::growth_rate, 20), per_share(rows::book_value, 1e8),
              per_share(rows::eps, 1e4)};
  }
  return {};
}

// A cash flow may be negative, down to the same size as the largest positive one.
InputRow cash_flow_input_row(int year) { return {cash_flow_label(year), false, true, -1e13, 1e13, 2}; }

// The first row wins if a label occurs twice. nullopt means that there is no such row; a row left
// blank gives an empty text instead.
std::optional<QString> ValuationForm::row(const QString &label) const {
  for (const Row &r : rows)
    if (r.label == label) return r.text;
  return std::nullopt;
}

// Returns the first problem found, or nullopt when the form may be valued. Each kind of check runs
// over all rows before the next begins, so a blank last row is reported before a badly written
// first one. Passing does not prove that every text is a number: "abc" has no comma and gets
// through, so the valuing functions must still handle unreadable rows.
std::optional<Notice> check_form(const ValuationForm &form) {
  if (form.ticker().isEmpty())
    return warning(QStringLiteral("Input Error"), QStringLiteral("Please enter a stock symbol."));
  // Refused, not cut: a longer symbol is no symbol, and the service would be asked for it.
  if (!is_sendable_symbol(form.ticker()))
    return warning(QStringLiteral("Input Error"),
                   QStringLiteral("Please enter a stock symbol of at most %1 characters.").arg(kMaxSymbolLength));
  for (const Row &r : form.rows)
    if (r.text.isEmpty())
      return warning(QStringLiteral("Input Error"), QStringLiteral("Please enter %1.").arg(r.label));
  for (const Row &r : form.rows)
    if (auto refusal = typed_number_refusal(r, kind_of_row(form, r.label)))
      return warning(QStringLiteral("Input Error"), *refusal);
  // Runs after the separator check, since bounds can only be compared once a text has a single
  // reading. Rows the method does not know have no bounds and are passed over.
  for (const Row &r : form.rows)
    if (const auto input_row = input_row_of(form, r.label))
      if (auto refusal = bounds_refusal(r, *input_row)) return warning(QStringLiteral("Input Error"), *refusal);
  return std::nullopt;
}

// Throws std::runtime_error when the row is missing, unreadable or not finite, with a message that
// quotes the label or text. Callers of value_ddm, value_pe and dcf_request have to be ready to
// catch it.
double row_number(const ValuationForm &form, const QString &label) {
  const auto text = form.row(label);
  if (!text) throw std::runtime_error(("the form has no row '" + label + "'").toStdString());
  const auto value = typed_value(form, label, *text);
  if (!value) throw std::runtime_error(not_a_number(*text).toStdString());
  if (!std::isfinite(*value)) throw std::runtime_error(not_finite(*text).toStdString());
  return *value;
}

Notice calculation_failed(const QString &description) {
  return error(QStringLiteral("Failed to calculate valuation.\n") + description);
}

Notice no_dividend_notice() {
  return {Notice::Kind::Information, QStringLiteral("No Dividends"),
          QStringLiteral("The selected stock does not pay dividends. Please choose a different valuation method.")};
}

// The constant growth formula: next year's dividend divided by the gap between required return and
// growth. A dividend of 2 with rates of 10 and 5 gives 2 x 1.05 / 0.05 = 42.
Outcome value_ddm(double dividend, const ValuationForm &form) {
  const double r = row_number(form, QString::fromLatin1(rows::required_return)) / 100.0;
  const double g = row_number(form, QString::fromLatin1(rows::dividend_growth)) / 100.0;
  // Keeps the divisor below above zero: equal rates would divide by zero, and a higher growth rate
  // would turn the value negative.
  if (r <= g)
    return error(
        QStringLiteral("Required return must be greater than dividend growth rate, otherwise business model "
                       "is not sustainable in the long term"));
  const double result = dividend * (1.0 + g) / (r - g);
  // The dividend comes from the caller rather than from a checked row, so it is tested along with
  // the result.
  if (!finite({dividend, result})) return calculation_failed(QString::fromLatin1(kNotFiniteResult));
  return Valuation{result, {}, {}, {}};
}

// Predicted earnings per share times the multiple: 6.5 x 20 = 130. Unreadable rows throw through
// row_number, while a product that overflows comes back as a Notice.
Outcome value_pe(const ValuationForm &form) {
  const double eps = row_number(form, QString::fromLatin1(rows::predicted_eps));
  const double multiple = row_number(form, QString::fromLatin1(rows::pe_multiple));
  const double result = eps * multiple;
  if (!std::isfinite(result)) return calculation_failed(QString::fromLatin1(kNotFiniteResult));
  return Valuation{result, {}, {}, {}};
}

// Book value per share times the multiple: 40 x 1.5 = 60. Unlike value_pe it does not throw for a
// bad row; unreadable input and an overflowing product give the same notice.
Outcome value_pb(const ValuationForm &form) {
  const auto multiple = number_of_row(form, QString::fromLatin1(rows::pb_multiple));
  const auto book = number_of_row(form, QString::fromLatin1(rows::book_value));
  if (!multiple || !book) return error(QStringLiteral("Invalid input for P/B Model."));
  const double result = *multiple * *book;
  if (!std::isfinite(result)) return error(QStringLiteral("Invalid input for P/B Model."));
  return Valuation{result, {}, {}, {}};
}

// Works from the whole company down to one share. A multiple of 2 on sales of 1000 gives an
// enterprise value of 2000; less net debt of 500 that leaves equity of 1500, or 15 for each of 100
// shares.
Outcome value_ev_sales(const ValuationForm &form) {
  const auto multiple = number_of_row(form, QString::fromLatin1(rows::ev_sales_multiple));
  const auto sales = number_of_row(form, QString::fromLatin1(rows::annual_sales));
  const auto debt = number_of_row(form, QString::fromLatin1(rows::net_debt));
  const auto shares = number_of_row(form, QString::fromLatin1(rows::total_shares));
  if (!multiple || !sales || !debt || !shares) return error(QStringLiteral("Invalid input for EV/Sales Model."));
  const double enterprise = *multiple * *sales;
  const double equity = enterprise - *debt;
  // Has to come before the finite check, which already divides by the share count.
  if (*shares <= 0) return error(QStringLiteral("Total Shares must be > 0."));
  // Tiny share counts (1e-320) or huge multiples overflow; such inputs are refused like
  // any other the method cannot value.
  if (!finite({enterprise, equity, equity / *shares}))
    return error(QStringLiteral("Invalid input for EV/Sales Model."));
  // Enterprise and equity value travel with the result so that outcome_text can print them; the
  // other methods leave them empty.
  return Valuation{equity / *shares, enterprise, equity, {}};
}

// Fails in two ways: a bad rate or year count throws std::runtime_error, while a bad cash flow
// returns a Notice that names its row.
std::variant<DcfRequest, Notice> dcf_request(const ValuationForm &form) {
  const double r = row_number(form, QString::fromLatin1(rows::discount_rate)) / 100.0;
  const double g = row_number(form, QString::fromLatin1(rows::growth_rate)) / 100.0;
  const auto years_text = form.row(QString::fromLatin1(rows::years));
  if (!years_text) throw std::runtime_error("the form has no row 'Years'");
  const auto years = read_whole_number(*years_text);
  if (!years) throw std::runtime_error(("could not read '" + *years_text + "' as a whole number").toStdString());
  // The years are a spin box row, which bounds_refusal skips, so this is where their range is
  // enforced. It also limits the loop below.
  if (*years < kMinYears || *years > kMaxYears)
    throw std::runtime_error(("'" + *years_text + "' years is out of range").toStdString());

  DcfRequest request;
  Json flows = Json::array();
  // Flows are collected from year 1 upwards, and rows beyond the chosen number of years are not
  // read.
  for (int year = 1; year <= *years; ++year) {
    const QString label = cash_flow_label(year);
    const auto value = number_of_row(form, label);
    if (!value)
      return warning(QStringLiteral("Input Error"),
                     QStringLiteral("Invalid value for %1. Please enter a numeric value.").arg(label));
    // The flows are kept beside the body because the reply does not supply them: read_dcf_reply
    // copies them into the Valuation, from where they can be handed to save_record.
    request.cash_flows << *value;
    flows.push_back(*value);
  }
  // The rates go out as the fractions times 100 again, exactly as computed: typed 7
  // travels as 7.000000000000001.
  request.body = Json{{"cash_flows", flows},
                      {"discount_rate", r * 100.0},
                      {"growth_rate", g * 100.0},
                      {"years", static_cast<std::int64_t>(*years)}};
  return request;
}

// A failed call and a reply of the wrong shape are worded differently, so the user can tell a
// service that did not answer properly from one whose answer makes no sense.
Outcome read_dcf_reply(const DcfRequest &request, bool replied, int status, const QByteArray &body,
                       const QString &transport_error) {
  Json json;
  if (auto failure = call_failure(replied, status, body, transport_error, &json))
    return error(QStringLiteral("Failed to calculate DCF valuation.\n") + *failure);
  QString problem;
  // The iterator declared in the second condition stays in scope for the branches after it, so
  // each test can rely on the ones before: the member exists, then is a number, then is finite.
  if (!json.is_object()) {
    problem = QStringLiteral("the reply is %1, not an object").arg(json_kind(json));
  } else if (auto it = json.find("valuation_result"); it == json.end()) {
    problem = QStringLiteral("the reply has no 'valuation_result'");
  } else if (!it->is_number()) {
    problem = QStringLiteral("'valuation_result' is %1, not a number").arg(json_kind(*it));
  } else if (!std::isfinite(it->get<double>())) {
    problem = QStringLiteral("'valuation_result' is not a finite number");
  } else {
    return Valuation{it->get<double>(), {}, {}, request.cash_flows};
  }
  return error(QStringLiteral("Unexpected error: ") + problem);
}

// The rates go out as the percentages typed, so 8 travels as 8, without the division and
// multiplication by 100 that dcf_request applies.
std::variant<Json, Notice> residual_income_request(const ValuationForm &form) {
  const auto bvps = number_of_row(form, QString::fromLatin1(rows::book_value));
  const auto eps = number_of_row(form, QString::fromLatin1(rows::eps));
  const auto r = number_of_row(form, QString::fromLatin1(rows::discount_rate));
  const auto g = number_of_row(form, QString::fromLatin1(rows::growth_rate));
  if (!bvps || !eps || !r || !g)
    return error(QStringLiteral("Please enter valid inputs for the Residual Income Model."));
  return Json{{"bvps", *bvps}, {"eps", *eps}, {"cost_of_equity", *r}, {"perpetual_growth", *g}};
}

Outcome read_residual_income_reply(bool replied, int status, const QByteArray &body, const QString &transport_error) {
  Json json;
  if (auto failure = call_failure(replied, status, body, transport_error, &json))
    return error(QStringLiteral("Failed to calculate Residual Income via API.\n") + *failure);
  if (!json.is_object())
    return error(QStringLiteral("Unexpected error.\nthe reply is %1, not an object").arg(json_kind(json)));
  // Looked for before the result, because the service can report a failed calculation with a
  // successful status. The member's presence decides, even if a result stands beside it. An error
  // that is not text is shown as its JSON.
  if (auto e = json.find("error"); e != json.end()) {
    const QString text = e->is_string() ? to_q(e->get<std::string>()) : to_q(e->dump());
    return error(QStringLiteral("Residual Income calculation failed: ") + text);
  }
  auto it = json.find("valuation_result");
  // A missing result and a null one are the same to the user, so they share a message and only
  // other types are named.
  if (it == json.end() || it->is_null()) return error(QStringLiteral("No valuation_result returned from server."));
  if (!it->is_number())
    return error(QStringLiteral("Unexpected error.\n'valuation_result' is %1, not a number").arg(json_kind(*it)));
  if (!std::isfinite(it->get<double>()))
    return error(QStringLiteral("Unexpected error.\n'valuation_result' is not a finite number"));
  return Valuation{it->get<double>(), {}, {}, {}};
}

// The answer has three states: a dividend, an error text, or neither, which means that no dividend
// is known for the symbol.
DividendAnswer read_dividend_reply(bool replied, int status, const QByteArray &body, const QString &transport_error) {
  // Must come before call_failure, which would turn a 404 into an error.
  if (replied && status == 404) return {};
  auto failed = [](const QString &why) {
    return DividendAnswer{std::nullopt, QStringLiteral("Error fetching dividend: ") + why};
  };
  Json json;
  if (auto failure = call_failure(replied, status, body, transport_error, &json)) return failed(*failure);
  if (!json.is_object()) return failed(QStringLiteral("the reply is %1, not an object").arg(json_kind(json)));
  auto it = json.find("current_dividend");
  if (it == json.end()) return failed(QStringLiteral("the reply has no 'current_dividend'"));
  if (it->is_number()) {
    if (!std::isfinite(it->get<double>())) return failed(QStringLiteral("'current_dividend' is not a finite number"));
    return {it->get<double>(), {}};
  }
  if (it->is_string()) {
    // A text is a plain decimal number; "nan", "inf" or "1e999" are no dividend.
    const QString text = to_q(it->get<std::string>());
    if (auto value = read_finite_number(text)) return {*value, {}};
    // Reached only when the finite reading has failed: a text that still reads as a number, such
    // as "1e999", is reported as not finite and any other as unreadable.
    if (read_number(text)) return failed(not_finite(text));
    return failed(not_a_number(text));
  }
  return failed(QStringLiteral("'current_dividend' is %1, not a number").arg(json_kind(*it)));
}

// Rows are printed as typed. The result has to stay the last line, since result_of_outcome reads
// everything after the last marker as the number.
QString outcome_text(const ValuationForm &form, const Valuation &valuation) {
  QStringList lines;
  lines << QStringLiteral("Stock Symbol: ") + form.ticker();
  lines << QStringLiteral("Valuation Method: ") + form.method_text;
  lines << QStringLiteral("Parameters:");
  for (const Row &r : form.rows) lines << QStringLiteral("  - ") + r.label + QStringLiteral(": ") + r.text;
  const auto method = method_of(form.method_text);
  // An empty entry becomes a blank line in the join, setting the results of these two methods
  // apart from the parameters.
  if (method == Method::EvSales || method == Method::ResidualIncome) lines << QString();
  if (valuation.fair_enterprise_value)
    lines << QStringLiteral("Fair Enterprise Value: ") + format_fixed2(*valuation.fair_enterprise_value);
  if (valuation.fair_equity_value)
    lines << QStringLiteral("Fair Equity Value: ") + format_fixed2(*valuation.fair_equity_value);
  lines << QString::fromLatin1(kResultMarker) + format_fixed2(valuation.result);
  return lines.join(QLatin1Char('\n'));
}

// Gives back the number as printed, not the full double that outcome_text was given. Text without
// a marker is read as a whole, so a bare "42.00" works too, and anything unreadable gives nullopt.
std::optional<double> result_of_outcome(const QString &outcome) {
  // Kept in a variable of its own because the view taken below points into it.
  const QString trimmed = outcome.trimmed();
  // The last marker counts, so one that occurs in a symbol or a row's text higher up does no harm.
  const qsizetype at = trimmed.lastIndexOf(QLatin1String(kResultMarker));
  const QStringView last =
      at < 0 ? QStringView(trimmed) : QStringView(trimmed).mid(at + qsizetype(sizeof kResultMarker) - 1);
  return read_finite_number(last);
}

// These short names go into the record's valuation_data and differ from the method's full text, so
// neither can be used to look up the other.
QString period_type(Method method) {
  switch (method) {
    case Method::Dcf: return QStringLiteral("FinalDCF");
    case Method::Ddm: return QStringLiteral("DDM");
    case Method::Pe: return QStringLiteral("P/E");
    case Method::Pb: return QStringLiteral("P/B");
    case Method::EvSales: return QStringLiteral("EV/Sales");
    case Method::ResidualIncome: return QStringLiteral("FinalRIM");
  }
  return {};
}

// Throws std::invalid_argument before anything is built if a number is not finite. The set of
// parameter keys is the same for every method, with null where a method has no use for one.
Json save_record(const Json &user_id, const ValuationForm &form, const QString &case_name, double result,
                 const QList<double> &predicted_cash_flows) {
  // A value that is not finite would go out as null and be stored as a valuation no
  // chart can read.
  if (!std::isfinite(result)) throw std::invalid_argument(kNotFiniteResult);
  for (double v : predicted_cash_flows)
    if (!std::isfinite(v)) throw std::invalid_argument("a cash flow is not a finite number");
  const auto method = method_of(form.method_text);
  // Needed where a label alone does not decide: the book value is saved for P/B and residual
  // income, and stays null for other methods even if the form has such a row.
  auto only = [&](std::initializer_list<Method> methods, const char *label) {
    for (Method m : methods)
      if (method == m) return text_or_null(form, label);
    return Json(nullptr);
  };
  // Null for the other methods, whatever flows were passed in; for DCF it is a list even when
  // there are no flows.
  Json flows = nullptr;
  if (method == Method::Dcf) {
    flows = Json::array();
    for (double v : predicted_cash_flows) flows.push_back(v);
  }
  // Some keys change meaning with the method. custom_rate holds the required return for DDM but
  // the multiple for P/B and EV/Sales, while P/E has a key of its own; growth_rate holds the
  // dividend growth for DDM. Whoever reads a record back needs method_name to interpret them.
  Json parameters = {
      {"discount_rate", text_or_null(form, rows::discount_rate)},
      {"growth_rate",
       method == Method::Ddm ? text_or_null(form, rows::dividend_growth) : text_or_null(form, rows::growth_rate)},
      {"custom_rate", method == Method::Ddm       ? text_or_null(form, rows::required_return)
                      : method == Method::Pb      ? text_or_null(form, rows::pb_multiple)
                      : method == Method::EvSales ? text_or_null(form, rows::ev_sales_multiple)
                                                  : Json(nullptr)},
      {"pe_multiple", only({Method::Pe}, rows::pe_multiple)},
      {"predicted_eps", method == Method::Pe               ? text_or_null(form, rows::predicted_eps)
                        : method == Method::ResidualIncome ? text_or_null(form, rows::eps)
                                                           : Json(nullptr)},
      {"years", only({Method::Dcf}, rows::years)},
      {"cash_flows", flows},
      {"bvps", only({Method::Pb, Method::ResidualIncome}, rows::book_value)},
      {"other_parameter1", only({Method::EvSales}, rows::annual_sales)},
      {"other_parameter2", only({Method::EvSales}, rows::total_shares)},
      {"other_parameter3", only({Method::EvSales}, rows::net_debt)},
  };
  // The result is stored twice, as valuation_result and as the single period of this list. The
  // list is built with push_back so that it stays an array holding one object.
  Json valuation_data = Json::array();
  valuation_data.push_back(Json{{"period_number", 1},
                                {"period_type", to_std(method ? period_type(*method) : QString())},
                                {"valuation_data", result}});
  return Json{{"user_id", user_id},
              {"ticker", to_std(form.ticker())},
              {"method_name", to_std(form.method_text)},
              {"user_valuation_name", to_std(case_name)},
              {"valuation_result", result},
              {"parameters", parameters},
              {"valuation_data", valuation_data},
              {"cash_flows", flows}};
}

// A code in the table gives "404 Not Found"; one that is not gives the bare number, such as "418".
QString status_line(int status) {
  static const QList<std::pair<int, const char *>> reasons = {
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {413, "Payload Too Large"},
      {415, "Unsupported Media Type"},
      {422, "Unprocessable Entity"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  for (const auto &[code, reason] : reasons)
    if (code == status) return QStringLiteral("%1 %2").arg(status).arg(QLatin1String(reason));
  return QString::number(status);
}

// Judges by the status alone: any reply outside 400 to 599 counts as saved, and the body is not
// looked at.
std::optional<QString> save_failure(bool replied, int status, const QString &address, const QString &transport_error) {
  const QString head = QStringLiteral("Failed to save valuation.\n");
  if (!replied)
    return head + (transport_error.isEmpty() ? QStringLiteral("no reply from the service") : transport_error);
  // Both values go in through one arg call, which does not scan inserted text again, so percent
  // escapes in the address such as "%20" survive.
  if (status >= 400 && status <= 599) return head + QStringLiteral("%1 for url: %2").arg(status_line(status), address);
  return std::nullopt;
}

}  // namespace kelm::valuation
