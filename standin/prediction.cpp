/*
 * Serves company look-up, sample statements, straight-line predictions, and the saving and
 * fetching of predictions. Each handler checks its input step by step and replies at the first
 * fault. A prediction is worked out from the history in the request and is not stored by that
 * step; the client posts it back to have it saved. Saving reads the one JSON document through
 * read_saved, adds an entry and writes the document whole, and fetching searches the same
 * document.
 */
#include "prediction.h"

#include "sample_statements.h"

#include "core/numbers.h"
#include "core/statement_metrics.h"

#include <variant>

namespace kelm::standin {
namespace {

constexpr char kFile[] = "predictions.json";

std::optional<qint64> whole(const QString &text) {
  auto value = read_whole_number(text);
  if (!value) return std::nullopt;
  return qint64(*value);
}

QHttpServerResponse company_info(const QHttpServerRequest &request) {
  // Symbols are matched trimmed and in upper case, so " abc " looks up "ABC".
  const QString ticker = query_value(request, "ticker").trimmed().toUpper();
  if (ticker.isEmpty()) return error_reply(Status::BadRequest, QStringLiteral("Missing ticker"));
  const auto company = find_company(ticker);
  if (!company) return error_reply(Status::NotFound, QStringLiteral("Ticker not found"));
  return json_reply(Json{{"ticker", to_std(company->ticker)}, {"company_name", to_std(company->name)}});
}

QHttpServerResponse historical_financials(const QHttpServerRequest &request) {
  const QString ticker = query_value(request, "ticker").trimmed().toUpper();
  if (!find_company(ticker)) return error_reply(Status::NotFound, QStringLiteral("Ticker not found"));
  const QString period_type = query_value(request, "period_type");
  // The comparison is exact: "annually" in lower case is refused.
  if (period_type != QLatin1String("Quarterly") && period_type != QLatin1String("Annually"))
    return error_reply(Status::BadRequest, QStringLiteral("period_type must be Quarterly or Annually"));
  const auto count = whole(query_value(request, "num_periods"));
  // The range is checked before the count is narrowed to int for sample_history.
  if (!count || *count < 1 || *count > 40)
    return error_reply(Status::BadRequest, QStringLiteral("num_periods must be a whole number from 1 to 40"));
  return json_reply(sample_history(ticker, period_type == QLatin1String("Annually"), int(*count)));
}

QHttpServerResponse predict(const QHttpServerRequest &request) {
  const auto body = json_object_body(request);
  if (!body) return error_reply(Status::BadRequest, QStringLiteral("Request body must be a JSON object"));
  auto periods = body->find("num_future_periods");
  // The type is tested before get<int>(), which would throw on a text. "3" and 3.0 are both
  // refused.
  if (periods == body->end() || !periods->is_number_integer() || periods->get<int>() < 1 || periods->get<int>() > 12)
    return error_reply(Status::BadRequest, QStringLiteral("num_future_periods must be a whole number from 1 to 12"));
  auto history = body->find("historical_data");
  if (history == body->end() || !history->is_object())
    return error_reply(Status::BadRequest, QStringLiteral("historical_data must be an object"));
  Json reply = Json::object();
  // Goes by the known statement names, so other members of historical_data are passed over without
  // an error. One bad statement fails the whole request, and the message starts with its name.
  for (const QString &name : statements::statement_names()) {
    auto rows = history->find(to_std(name));
    if (rows == history->end()) continue;
    auto predicted = predict_statement(*rows, periods->get<int>());
    if (const QString *problem = std::get_if<QString>(&predicted))
      return error_reply(Status::BadRequest, name + QStringLiteral(": ") + *problem);
    reply[to_std(name)] = std::get<Json>(predicted);
  }
  return json_reply(reply);
}

// What read_saved returns: document is meant for use when error is empty, and is null otherwise.
struct Saved {
  Json document;  // {"next_id": n, "saved": [...]}
  QString error;
};

Saved read_saved(const DataStore &store) {
  const DataStore::ReadResult read = store.read_json(QString::fromLatin1(kFile));
  // An unreadable file is reported rather than treated as empty, because the next save would
  // replace it and lose the older predictions. A missing file has no error and starts as an empty
  // object.
  if (!read.error.isEmpty()) return {Json(), read.error};
  Json doc = read.value.value_or(Json::object());
  // is_object() comes first because value() throws on anything else. A document without "saved"
  // passes, since the default is a list.
  if (!doc.is_object() || !doc.value("saved", Json::array()).is_array())
    return {Json(), QStringLiteral("predictions.json is not of the expected form")};
  // Both callers use document["saved"] as a list, and on a missing member operator[] would add a
  // null instead.
  if (!doc.contains("saved")) doc["saved"] = Json::array();
  return {doc, QString()};
}

// Request checks come before the file is read, so a refused request leaves it untouched.
QHttpServerResponse save_prediction(const QHttpServerRequest &request, const DataStore &store, const UserStore &users) {
  const auto body = json_object_body(request);
  if (!body) return error_reply(Status::BadRequest, QStringLiteral("Request body must be a JSON object"));
  auto user = body->find("user_id");
  if (user == body->end() || !user->is_number_integer())
    return error_reply(Status::BadRequest, QStringLiteral("user_id must be a whole number"));
  if (!users.find(user->get<qint64>())) return error_reply(Status::NotFound, QStringLiteral("Unknown user"));
  const auto ticker = text_member(*body, "ticker");
  // The symbol must not be empty and is kept as sent, without the trimming and upper-casing of the
  // look-up handlers. Name and date may be empty, and the date is not parsed.
  if (!ticker || ticker->isEmpty()) return error_reply(Status::BadRequest, QStringLiteral("ticker must be a text"));
  const auto name = text_member(*body, "prediction_name");
  if (!name) return error_reply(Status::BadRequest, QStringLiteral("prediction_name must be a text"));
  const auto date = text_member(*body, "prediction_date");
  if (!date) return error_reply(Status::BadRequest, QStringLiteral("prediction_date must be a text"));
  auto predictions = body->find("predictions");
  if (predictions == body->end() || !predictions->is_object())
    return error_reply(Status::BadRequest, QStringLiteral("predictions must be an object"));

  // Looks through the whole body, so an overlong text in a member that is not kept refuses the
  // save too.
  if (const QString overlong = overlong_text(*body); !overlong.isEmpty())
    return error_reply(Status::BadRequest, overlong);

  Saved saved = read_saved(store);
  if (!saved.error.isEmpty()) return error_reply(Status::InternalServerError, saved.error);
  QString error;
  // Called before the entry is added, as it must be told whether records were there already. A new
  // file gives id 1 and leaves "next_id" at 2. That step exists in memory until write_json
  // succeeds, so a failed write uses up no id.
  const auto id = take_next_id(saved.document, !saved.document["saved"].empty(), QString::fromLatin1(kFile), &error);
  if (!id) return error_reply(Status::InternalServerError, error);
  // Built member by member, so further members of the body do not reach the file.
  Json entry = Json::object();
  entry["prediction_id"] = *id;
  entry["user_id"] = user->get<qint64>();
  entry["ticker"] = to_std(*ticker);
  entry["prediction_name"] = to_std(*name);
  entry["prediction_date"] = to_std(*date);
  entry["predictions"] = *predictions;
  saved.document["saved"].push_back(std::move(entry));
  if (!store.write_json(QString::fromLatin1(kFile), saved.document, &error))
    return error_reply(Status::InternalServerError, error);
  return json_reply(Json{{"status", "success"}, {"prediction_id", *id}});
}

QHttpServerResponse get_prediction(const QHttpServerRequest &request, const DataStore &store) {
  const auto user = whole(query_value(request, "user_id"));
  if (!user) return error_reply(Status::BadRequest, QStringLiteral("user_id must be a whole number"));
  const std::string ticker = to_std(query_value(request, "ticker"));
  Saved saved = read_saved(store);
  if (!saved.error.isEmpty()) return error_reply(Status::InternalServerError, saved.error);
  // Points into saved.document, so saved must stay alive and unchanged until the reply is built.
  const Json *last = nullptr;
  // Entries are appended on saving, so the last match is the newest: with ids 1, 4 and 7 for the
  // same user and symbol, 7 is returned. Comparing as Json avoids an exception on a member of
  // another type, and a missing one is null, which equals neither key.
  for (const Json &entry : saved.document["saved"])
    if (entry.is_object() && entry.value("user_id", Json()) == Json(*user) &&
        entry.value("ticker", Json()) == Json(ticker))
      last = &entry;
  if (!last) return error_reply(Status::NotFound, QStringLiteral("No saved prediction"));
  return json_reply(*last);
}

}  // namespace

// Fits one line per row and reads it off at the positions after the last one. Positions follow the
// order sent, so a list sent newest first is carried on into the past.
std::variant<Json, QString> predict_statement(const Json &rows, int periods) {
  if (!rows.is_array()) return QStringLiteral("the rows are not a list");
  Json out = Json::array();
  for (const Json &row : rows) {
    if (!row.is_object()) return QStringLiteral("a row is not an object");
    const auto name = text_member(row, "metric_name");
    auto data = row.find("data");
    if (!name || data == row.end() || !data->is_array())
      return QStringLiteral("a row needs metric_name (text) and data (list)");
    // Least squares over (position, value) of the numbers present.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    // Position of the period, counted for gaps too, so the numbers keep their distance. For 10,
    // null, 30 the points are (0, 10) and (2, 30): slope 10, intercept 10, and the next value, at
    // x = 3, is 40.
    double x = 0;
    for (const Json &point : *data) {
      if (!point.is_object()) return QStringLiteral("a period is not an object");
      auto value = point.find("value");
      // A missing value and a null are both gaps; a text or a boolean fails the whole statement.
      if (value != point.end() && !value->is_null() && !value->is_number())
        return QStringLiteral("a value is neither a number nor null");
      if (value != point.end() && value->is_number()) {
        const double y = value->get<double>();
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
      }
      x += 1;
    }
    // Without a number the intercept would divide by 0. The row is dropped, so the result can be
    // shorter than the input.
    if (n == 0) continue;
    const double denominator = n * sxx - sx * sx;
    // The denominator is 0 when there is one number, which fixes no slope; the line is then flat
    // and repeats that number.
    const double slope = denominator == 0 ? 0.0 : (n * sxy - sx * sy) / denominator;
    const double intercept = (sy - slope * sx) / n;
    Json predicted = Json::array();
    for (int i = 0; i < periods; ++i) {
      // After the loop x is the length of the list, so i = 0 is the first period past it, even
      // when the list ends in nulls.
      const double value = intercept + slope * (x + i);
      // Values are rounded to two decimals, 12.346 to 12.35, and labels count from 1.
      predicted.push_back(Json{{"period_label", "Predicted Period " + std::to_string(i + 1)},
                               {"value", std::round(value * 100.0) / 100.0}});
    }
    out.push_back(Json{{"metric_name", to_std(*name)}, {"data", std::move(predicted)}});
  }
  return out;
}

// The two lambdas that use the stores capture them by reference, so store and users must outlive
// the router's handlers.
void register_prediction_routes(Router &router, const DataStore &store, const UserStore &users) {
  router.add(Method::Get, QStringLiteral("/api/company_info"), company_info);
  router.add(Method::Get, QStringLiteral("/api/historical_financials"), historical_financials);
  router.add(Method::Post, QStringLiteral("/api/predict_financials"), predict);
  router.add(Method::Post, QStringLiteral("/api/save_prediction"),
             [&store, &users](const QHttpServerRequest &request) { return save_prediction(request, store, users); });
  router.add(Method::Get, QStringLiteral("/api/get_prediction"),
             [&store](const QHttpServerRequest &request) { return get_prediction(request, store); });
}

}  // namespace kelm::standin
