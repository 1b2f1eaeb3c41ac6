#pragma once
// The arithmetic and the service exchange behind the balance-sheet page: sums of
// present values, net worth, the expected-return band saved with the sheet, and how a
// present-value reply is read. Kept free of widgets so tests can run tables of cases.

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/json.h"

namespace kelm {

// Sum of the present values of one column, in list order, starting from 0.
double present_value_sum(const QList<double> &present_values);

// Total assets minus total liabilities (0 for an empty sheet).
double net_worth(const QList<double> &asset_values, const QList<double> &liability_values);

// The band saved as Expected_Return_Range: "High" below 0, "Medium" from 0 up to but
// not including 50000, "Low" from 50000 on and for a net worth that is not a number.
QString expected_return_range(double net_worth);

// "Net Worth: $1,234.50", "Net Worth: $-500.00".
QString net_worth_text(double net_worth);

// Body of the present-value request: {"item_type": ..., "parameters": ...} in this order.
Json present_value_request(const QString &item_type, const Json &parameters);

// What the page makes of a present-value reply.
struct PresentValueOutcome {
  enum class Kind {
    Value,         // status 200 with a usable present_value
    ServiceError,  // another status with a JSON object: the service's error text
    Failure,       // no reply, a body that is not a JSON object, no usable present_value
  };
  Kind kind = Kind::Failure;
  double value = 0.0;  // the present value for Value, 0.0 otherwise
  QString error;       // for ServiceError: the service's text, or "Unknown error"
};

// replied: whether an HTTP reply arrived at all; status and body are that reply's.
PresentValueOutcome read_present_value_reply(bool replied, int status, const QByteArray &body);

}  // namespace kelm
