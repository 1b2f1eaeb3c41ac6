#pragma once
// The valuation page's arithmetic, checks, messages and service forms, kept free of
// widgets so that every method's numbers and refusals can be checked with tables.
//
// The page reads its form into ValuationForm (row texts exactly as typed), asks here
// whether and how to value, and shows what comes back: a Notice to put in a message
// box, or a result to write into the outcome text.

#include "core/json.h"
#include "core/numbers.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace kelm::valuation {

enum class Method { Dcf, Ddm, Pe, Pb, EvSales, ResidualIncome };

// The six method texts, in the order the method box offers them.
QList<QString> method_texts();
QString method_text(Method method);
std::optional<Method> method_of(const QString &text);

// Row labels.
namespace rows {
inline constexpr const char discount_rate[] = "Discount Rate (%)";
inline constexpr const char growth_rate[] = "Growth Rate (%)";
inline constexpr const char years[] = "Years";
inline constexpr const char required_return[] = "Required Rate of Return (%)";
inline constexpr const char dividend_growth[] = "Dividend Growth Rate (%)";
inline constexpr const char pe_multiple[] = "P/E Multiple";
inline constexpr const char predicted_eps[] = "Predicted EPS";
inline constexpr const char pb_multiple[] = "P/B Multiple";
inline constexpr const char book_value[] = "Book Value per Share";
inline constexpr const char ev_sales_multiple[] = "EV/Sales Multiple";
inline constexpr const char annual_sales[] = "Annual Sales";
inline constexpr const char net_debt[] = "Net Debt";
inline constexpr const char total_shares[] = "Total Shares";
inline constexpr const char eps[] = "Earnings per Share (EPS)";
inline constexpr const char cash_flow_prefix[] = "Cash Flow Year ";
}  // namespace rows

QString cash_flow_label(int year);

// One parameter row of a method: its label, the bounds and decimals of its number
// validator (none: a validator without bounds), which Calculate holds the row to, and the
// kind of number it holds, which decides how a text that reads two ways was meant. "Years" is the spin box; the cash-flow rows come after
// it and are not listed here.
struct InputRow {
  QString label;
  bool spin_box = false;
  bool bounded = true;
  double bottom = 0;
  double top = 0;
  int decimals = 2;
  NumberKind kind = NumberKind::Amount;
};
QList<InputRow> input_rows(Method method);
InputRow cash_flow_input_row(int year);

inline constexpr int kMinYears = 1;
inline constexpr int kMaxYears = 30;
inline constexpr int kDefaultYears = 5;

struct Row {
  QString label;
  QString text;
  friend bool operator==(const Row &, const Row &) = default;
};

// What one press of Calculate reads: the symbol as typed, the method text, and every
// row of the form in form order.
struct ValuationForm {
  QString symbol_text;
  QString method_text;
  QList<Row> rows;

  // The symbol trimmed and upper-cased.
  QString ticker() const { return symbol_text.trimmed().toUpper(); }
  // The text of a row, or nullopt when the form has no such row.
  std::optional<QString> row(const QString &label) const;
};

// A message box the page shows.
struct Notice {
  enum class Kind { Information, Warning };
  Kind kind = Kind::Warning;
  QString title;
  QString text;
  friend bool operator==(const Notice &, const Notice &) = default;
};

// Symbol and rows present, in that order of checking, then every row typed in a form the
// readers do not take (thousands separators, a decimal comma, a text that reads two ways
// in the row's kind), named with how to write it, then every row's number within the
// row's bounds and decimals ("Annual Sales reads "-5": please write a number from 0 to
// 1000000000000."); nullopt when the form may be valued. Texts that are no finite number
// are left to the method's own refusal.
std::optional<Notice> check_form(const ValuationForm &form);

// A row's number in the reading its kind takes ("number ÷ 100" is the caller's; a text that
// reads two ways is no number), or an exception whose what() is a
// one-line description, for the refusals that end in "Failed to calculate valuation.".
double row_number(const ValuationForm &form, const QString &label);

// The catch-all refusal of a press.
Notice calculation_failed(const QString &description);

// A valuation computed on the page or returned by the service.
struct Valuation {
  double result = 0;
  // EV/Sales only.
  std::optional<double> fair_enterprise_value;
  std::optional<double> fair_equity_value;
  // DCF only: the cash flows sent, year 1 first.
  std::optional<QList<double>> cash_flows;
};

using Outcome = std::variant<Valuation, Notice>;

// The four methods valued on the page. Row texts that are not numbers raise, for the
// methods whose refusal is the catch-all (DDM, P/E), an exception to be turned into
// calculation_failed; P/B and EV/Sales answer with their own notice.
Notice no_dividend_notice();
Outcome value_ddm(double dividend, const ValuationForm &form);
Outcome value_pe(const ValuationForm &form);
Outcome value_pb(const ValuationForm &form);
Outcome value_ev_sales(const ValuationForm &form);

// DCF: the request body, or the refusal of a cash-flow row. Rates and years that are
// not numbers raise (catch-all).
struct DcfRequest {
  QList<double> cash_flows;
  Json body;
};
std::variant<DcfRequest, Notice> dcf_request(const ValuationForm &form);
// The service's answer to a DCF request.
Outcome read_dcf_reply(const DcfRequest &request, bool replied, int status, const QByteArray &body,
                       const QString &transport_error);

// Residual income: the request body, or the refusal of a row that is not a number.
std::variant<Json, Notice> residual_income_request(const ValuationForm &form);
Outcome read_residual_income_reply(bool replied, int status, const QByteArray &body, const QString &transport_error);

// The dividend look-up's answer: the dividend, or none. `printed` is the line to print
// (empty when nothing is printed: a 404 is simply "no dividend").
struct DividendAnswer {
  std::optional<double> dividend;
  QString printed;
};
DividendAnswer read_dividend_reply(bool replied, int status, const QByteArray &body, const QString &transport_error);

// The outcome text of a successful calculation.
QString outcome_text(const ValuationForm &form, const Valuation &valuation);

// What Save takes back out of an outcome text: the number after the last
// "Valuation Result: ", or nullopt.
std::optional<double> result_of_outcome(const QString &outcome);

// The saved valuation record. `user_id` is sent as it is stored.
Json save_record(const Json &user_id, const ValuationForm &form, const QString &case_name, double result,
                 const QList<double> &predicted_cash_flows);
QString period_type(Method method);

// "Failed to save valuation." and its description, or nullopt when the save went through.
std::optional<QString> save_failure(bool replied, int status, const QString &address, const QString &transport_error);

// "404 Not Found": status code and its reason phrase (the code alone when unknown).
QString status_line(int status);

// Why a call to the valuation service failed: no reply (the transport's own text, or
// "no reply from the service"), an error status from 400 to 599, or a body that is not
// JSON. nullopt when the call went through; *json then holds the body.
std::optional<QString> call_failure(bool replied, int status, const QByteArray &body, const QString &transport_error,
                                    Json *json);

}  // namespace kelm::valuation
