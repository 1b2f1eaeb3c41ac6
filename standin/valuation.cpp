/*
 * Generates sample prices, computes two kinds of valuation and stores the results users save. The
 * two valuation functions return either a number or a refusal text, which their routes turn into a
 * reply. Saved records live in one JSON file, grouped under "users" by user id; the save route
 * rewrites that file as a whole, and the chart route reads it back and groups one user's records
 * for one ticker by method, next to the generated prices.
 */
#include "valuation.h"

#include <QDate>

#include <cmath>
#include <utility>
#include <vector>

namespace kelm::standin {

namespace {

// Weekly closes over a year, ending on a fixed Friday so every run gives the same data.
constexpr int kPriceWeeks = 52;
const QDate kLastPriceDate(2025, 6, 27);

constexpr char kValuationsFile[] = "valuations.json";

// std::round takes halves away from zero; 101.2549 becomes 101.25.
double round2(double v) { return std::round(v * 100.0) / 100.0; }

// Missing, not a number and not finite all give nullopt, so callers need a single check and never
// calculate with infinity or NaN. The first argument must be a JSON object.
std::optional<double> number_of(const Json &object, const char *key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// user_id as a request carries it: a JSON number or a text of digits.
std::optional<qint64> user_id_of(const Json &value) {
  // 7, "7" and " 7 " all give 7; "abc" gives nullopt.
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_string()) {
    bool ok = false;
    const qint64 id = to_q(value.get<std::string>()).trimmed().toLongLong(&ok);
    if (ok) return id;
  }
  return std::nullopt;
}

}  // namespace

// Depends on nothing but the company and the constants above, so repeated calls agree. The ticker
// must have at least two characters, as the first two are read without a check.
Json sample_prices(const SampleCompany &company) {
  // A slow trend with two waves of different lengths; the phase depends on the symbol
  // so the companies do not move in step.
  const double phase = static_cast<double>(company.ticker[0].unicode() + company.ticker[1].unicode());
  Json prices = Json::array();
  for (int week = 0; week < kPriceWeeks; ++week) {
    const double t = week;
    // The trend adds at most 0.0025 * 51 = 0.1275 and the waves at most 0.085 either way, so the
    // factor stays between 0.915 and 1.2125 and a positive base price never gives a price of zero
    // or less.
    const double factor = 1.0 + 0.0025 * t + 0.06 * std::sin(t / 5.0 + phase) + 0.025 * std::sin(t / 1.7 + 2 * phase);
    // Week 51 falls on the last date itself and week 0 lies 357 days earlier, on 5 July 2024, so
    // the list runs from oldest to newest.
    const QDate date = kLastPriceDate.addDays(7 * (week - (kPriceWeeks - 1)));
    prices.push_back(
        {{"date", to_std(date.toString(Qt::ISODate))}, {"close_price", round2(company.base_price * factor)}});
  }
  return prices;
}

// Discounts each yearly cash flow to today and adds a terminal value for the time after the last
// one. Rates arrive in percent. The QString alternative holds the reason for a refusal.
std::variant<double, QString> dcf_valuation(const Json &body) {
  const QString form = QStringLiteral(
      "Request body must be a JSON object with cash_flows (list of numbers), discount_rate, growth_rate (numbers) "
      "and years (whole number)");
  if (!body.is_object()) return form;
  auto flows = body.find("cash_flows");
  auto years = body.find("years");
  const auto r_percent = number_of(body, "discount_rate");
  const auto g_percent = number_of(body, "growth_rate");
  if (flows == body.end() || !flows->is_array() || years == body.end() || !years->is_number_integer() || !r_percent ||
      !g_percent)
    return form;
  const qint64 n = years->get<qint64>();
  // n < 1 is tested first because a negative n would turn into a huge unsigned number in the cast.
  // It also refuses an empty list, so the loop below runs at least once and sets last.
  if (n < 1 || static_cast<std::size_t>(n) != flows->size())
    return QStringLiteral("years must equal the number of cash flows");
  const double r = *r_percent / 100.0;
  const double g = *g_percent / 100.0;
  // Equal rates would divide by zero in the terminal value, and a higher growth rate would turn
  // its sign.
  if (!(r > g)) return QStringLiteral("Discount rate must be greater than growth rate");
  // Keeps the base of the powers below positive, so no discount factor is zero or changes sign
  // from year to year.
  if (!(1.0 + r > 0.0)) return QStringLiteral("Discount rate must be above -100 %");

  double value = 0.0;
  double last = 0.0;
  // Years count from 1: the first flow is already discounted by one full year.
  for (qint64 t = 1; t <= n; ++t) {
    const Json &flow = (*flows)[static_cast<std::size_t>(t - 1)];
    if (!flow.is_number()) return form;
    last = flow.get<double>();
    value += last / std::pow(1.0 + r, static_cast<double>(t));
  }
  // The last flow grown by one year, as a perpetuity growing at g. It is a value at year n, hence
  // the discounting by n years below. Flows 100 and 110 at 10 % and 2 % give 90.91 + 90.91, a
  // terminal value of 1402.5 worth 1159.09 today, and 1340.91 in all.
  const double terminal = last * (1.0 + g) / (r - g);
  value += terminal / std::pow(1.0 + r, static_cast<double>(n));
  // Finite inputs can still overflow, for instance with very large flows or rates that are almost
  // equal.
  if (!std::isfinite(value)) return QStringLiteral("The valuation is not a finite number");
  return value;
}

// Book value plus the earnings above the required return on it, taken as a perpetuity growing at
// g. With bvps 20, eps 3, 10 % and 2 % the required return is 2, the excess 1, and the value 20 +
// 1 / 0.08 = 32.5. Earnings below the required return pull the value under bvps.
std::variant<double, QString> residual_income_valuation(double bvps, double eps, double cost_of_equity_percent,
                                                        double growth_percent) {
  const double r = cost_of_equity_percent / 100.0;
  const double g = growth_percent / 100.0;
  if (!(r > g)) return QStringLiteral("Cost of equity must be greater than perpetual growth");
  const double value = bvps + (eps - r * bvps) / (r - g);
  if (!std::isfinite(value)) return QStringLiteral("The valuation is not a finite number");
  return value;
}

// The save and chart handlers capture store and users by reference and run long after this
// function returns, so both objects must live as long as the router.
void register_valuation_routes(Router &router, const DataStore &store, const UserStore &users) {
  router.add(Method::Get, QStringLiteral("/api/dividends"), [](const QHttpServerRequest &request) {
    // find_company matches exactly, so the symbol is trimmed and put in upper case first.
    const QString symbol = query_value(request, "symbol").trimmed().toUpper();
    if (symbol.isEmpty()) return error_reply(Status::BadRequest, QStringLiteral("Missing symbol"));
    const SampleCompany *company = find_company(symbol);
    if (!company) return error_reply(Status::NotFound, QStringLiteral("Unknown symbol: %1").arg(symbol));
    if (!company->dividend)
      return error_reply(Status::NotFound, QStringLiteral("%1 pays no dividend").arg(company->ticker));
    return json_reply(Json{{"symbol", to_std(company->ticker)}, {"current_dividend", *company->dividend}});
  });

  router.add(Method::Post, QStringLiteral("/api/calculate_dcf"), [](const QHttpServerRequest &request) {
    const auto body = json_object_body(request);
    // A body that is missing or not an object is passed on as an empty Json, which dcf_valuation
    // refuses with its own message about the expected form.
    const auto result = dcf_valuation(body ? *body : Json());
    if (const QString *error = std::get_if<QString>(&result)) return error_reply(Status::BadRequest, *error);
    return json_reply(Json{{"valuation_result", std::get<double>(result)}});
  });

  router.add(Method::Post, QStringLiteral("/api/calculate_residual_income"), [](const QHttpServerRequest &request) {
    const auto body = json_object_body(request);
    std::optional<double> bvps, eps, r, g;
    if (body) {
      bvps = number_of(*body, "bvps");
      eps = number_of(*body, "eps");
      r = number_of(*body, "cost_of_equity");
      g = number_of(*body, "perpetual_growth");
    }
    if (!bvps || !eps || !r || !g)
      return error_reply(Status::BadRequest, QStringLiteral("Request body must be a JSON object with bvps, eps, "
                                                            "cost_of_equity and perpetual_growth (numbers)"));
    const auto result = residual_income_valuation(*bvps, *eps, *r, *g);
    // A refusal of the inputs is an answer, not a failed request.
    if (const QString *error = std::get_if<QString>(&result)) return json_reply(Json{{"error", to_std(*error)}});
    return json_reply(Json{{"valuation_result", std::get<double>(result)}});
  });

  router.add(Method::Post, QStringLiteral("/api/save_valuation"), [&store, &users](const QHttpServerRequest &request) {
    const auto body = json_object_body(request);
    const auto user_id = body && body->contains("user_id") ? user_id_of(body->at("user_id")) : std::nullopt;
    const auto ticker = body ? text_member(*body, "ticker") : std::nullopt;
    const auto method = body ? text_member(*body, "method_name") : std::nullopt;
    const auto name = body ? text_member(*body, "user_valuation_name") : std::nullopt;
    const auto result = body ? number_of(*body, "valuation_result") : std::nullopt;
    if (!user_id || !ticker || !method || !name || !result || !body->contains("parameters") ||
        !body->at("parameters").is_object())
      return error_reply(Status::BadRequest,
                         QStringLiteral("Request body must be a saved valuation with user_id, ticker, method_name, "
                                        "user_valuation_name, valuation_result and parameters"));
    const qint64 uid = user_id.value_or(0);
    // Checked before the file is touched, so no records are stored under an id without an account.
    if (!users.find(uid)) return error_reply(Status::NotFound, QStringLiteral("Unknown user"));
    if (const QString overlong = overlong_text(*body); !overlong.isEmpty())
      return error_reply(Status::BadRequest, overlong);

    // The whole file is read, changed in memory and written back. A read error ends the request
    // here, before the write could replace the existing records.
    const DataStore::ReadResult read = store.read_json(QString::fromLatin1(kValuationsFile));
    if (!read.error.isEmpty()) return error_reply(Status::InternalServerError, read.error);
    // No file yet counts as an empty store; the first save creates it.
    Json all = read.value.value_or(Json::object());
    const QString damaged = QStringLiteral("valuations.json is damaged");
    if (!all.is_object()) return error_reply(Status::InternalServerError, damaged);
    if (all.contains("users") && !all["users"].is_object()) return error_reply(Status::InternalServerError, damaged);
    QString error;
    // contains() comes first because operator[] would add a missing "users" member.
    const bool holds_records = all.contains("users") && !all["users"].empty();
    const auto next_id = take_next_id(all, holds_records, QString::fromLatin1(kValuationsFile), &error);
    if (!next_id) return error_reply(Status::InternalServerError, error);
    // operator[] creates "users" and the user's entry when they are missing; such a new entry is
    // null and becomes an array on the next line. mine refers into all, so the record added to it
    // is part of what gets written.
    Json &mine = all["users"][std::to_string(uid)];
    if (!mine.is_array()) mine = Json::array();
    // The record keeps every member the client sent, parameters included. Two are then set here:
    // the ticker in the trimmed upper-case form the chart route compares with, and valuation_id,
    // which replaces any the client sent.
    Json record = *body;
    record["ticker"] = to_std(ticker->trimmed().toUpper());
    record["valuation_id"] = *next_id;
    mine.push_back(record);
    // Success is reported only after the write, so a client never receives an id for a record that
    // was not stored.
    if (!store.write_json(QString::fromLatin1(kValuationsFile), all, &error))
      return error_reply(Status::InternalServerError, error);
    return json_reply(Json{{"status", "success"}, {"valuation_id", *next_id}});
  });

  router.add(
      Method::Get, QStringLiteral("/api/get_valuation_chart_data"),
      [&store, &users](const QHttpServerRequest &request) {
        const QString user_text = query_value(request, "user_id").trimmed();
        const QString ticker = query_value(request, "ticker").trimmed().toUpper();
        bool ok = false;
        const qint64 user_id = user_text.toLongLong(&ok);
        if (!ok || ticker.isEmpty())
          return error_reply(Status::BadRequest, QStringLiteral("user_id and ticker are required"));
        if (!users.find(user_id)) return error_reply(Status::NotFound, QStringLiteral("Unknown user"));
        const SampleCompany *company = find_company(ticker);
        if (!company) return error_reply(Status::NotFound, QStringLiteral("Unknown symbol: %1").arg(ticker));

        const DataStore::ReadResult read = store.read_json(QString::fromLatin1(kValuationsFile));
        if (!read.error.isEmpty()) return error_reply(Status::InternalServerError, read.error);
        Json valuations = Json::object();
        const std::string symbol = to_std(company->ticker);
        // Without a file, or without records for this user, valuations stays an empty object and
        // the prices are still sent.
        if (read.value && read.value->is_object()) {
          const Json &all = *read.value;
          auto users_it = all.find("users");
          if (users_it != all.end() && users_it->is_object()) {
            auto mine = users_it->find(std::to_string(user_id));
            if (mine != users_it->end() && mine->is_array()) {
              // Methods in the order of their first save (objects keep it and find
              // members by hash). A damaged record is left out; it does not cost the
              // others.
              for (const Json &record : *mine) {
                if (!record.is_object()) continue;
                const auto ticker_of = text_member(record, "ticker");
                if (!ticker_of || to_std(*ticker_of) != symbol) continue;
                const auto method = text_member(record, "method_name");
                const auto value = number_of(record, "valuation_result");
                if (!method || !value) continue;
                const auto name = text_member(record, "user_valuation_name");
                const auto id = record.find("valuation_id");
                // A missing name becomes an empty text and a missing or non-integer id becomes 0,
                // so each point has the same three members.
                Json point = {{"valuation_data", *value},
                              {"user_valuation_name", to_std(name.value_or(QString()))},
                              {"valuation_id", id != record.end() && id->is_number_integer() ? id->get<qint64>() : 0}};
                // The first point of a method creates its member, and push_back makes that an
                // array; later points of the same method are appended in the order they were
                // saved.
                valuations[to_std(*method)].push_back(std::move(point));
              }
            }
          }
        }
        return json_reply(
            Json{{"ticker", symbol}, {"historical_prices", sample_prices(*company)}, {"valuations", valuations}});
      });
}

}  // namespace kelm::standin
