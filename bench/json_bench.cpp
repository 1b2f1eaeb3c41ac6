// Reading JSON with kelm::Json (members in order, found through a hash index) beside
// nlohmann::json (members in a std::map, order lost), in one interleaved run: objects
// of 20 000 and 200 000 members, a price history near the values bound, a saved
// prediction at the prediction page's bounds, and nlohmann::ordered_json (the linear
// key scan kelm::Json replaced) on the smaller object for reference. Each round runs every case once, the two readers
// of a case in alternating order, so drift of the machine falls on both alike; each figure is the median of the rounds.
// Not a test: run it by hand (bench/json.sh).
//
//   kelm-bench-json [rounds]      (15 by default)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/statement_exchange.h"
#include "core/statement_metrics.h"

namespace {

struct Case {
  std::string name;
  // What is measured: kelm's reader, and the reference beside it.
  std::string ours_name;
  std::function<std::size_t()> ours;
  std::string reference_name;
  std::function<std::size_t()> reference;
  std::vector<double> ours_ms;
  std::vector<double> reference_ms;
};

std::size_t sink = 0;

double time_ms(const std::function<std::size_t()> &run) {
  const auto start = std::chrono::steady_clock::now();
  sink += run();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// {"k0":0,"k1":1,...}
std::string object_of(int members) {
  std::string out = "{";
  for (int i = 0; i < members; ++i) {
    if (i > 0) out += ',';
    out += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return out + "}";
}

// A price history as a chart reply carries one: three values a day.
std::string price_history_of(int days) {
  std::string out = "{\"historical_prices\": [";
  for (int day = 0; day < days; ++day) {
    if (day > 0) out += ", ";
    out += "{\"date\": \"" + std::to_string(1990 + day / 366) + "-0" + std::to_string(1 + day % 9) + "-1" +
           std::to_string(day % 10) + "\", \"close_price\": " + std::to_string(100 + day % 977) + "." +
           std::to_string(10 + day % 89) + "}";
  }
  return out + "]}";
}

template <class J>
std::function<std::size_t()> parse_with(const std::string &text) {
  return [&text] { return J::parse(text).size(); };
}

std::function<std::size_t()> parse_json_of(const std::string &text) {
  return [&text] {
    const auto doc = kelm::parse_json(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    return doc ? doc->size() : 0;
  };
}

// A saved prediction at the bounds the prediction page reads back: every statement at
// its row bound (metric rows, "No data available" and the detail rows) and at the
// period-column bound, each row holding a point for 40 of the 200 labels (a full real
// table has about 43 columns). kelm's side is what the page does at sign-in: parse_json,
// then read_saved_rows for each statement; the reference parses the same text into
// nlohmann::json and walks every point once.
std::string saved_prediction_at_bound() {
  std::string out = "{\"predictions\": {";
  bool first_statement = true;
  for (const QString &statement : kelm::statements::statement_names()) {
    if (!first_statement) out += ", ";
    first_statement = false;
    out += "\"" + statement.toStdString() + "\": [";
    const int rows = kelm::statements::max_statement_rows(statement);
    for (int row = 0; row < rows; ++row) {
      if (row > 0) out += ", ";
      out += "{\"metric_name\": \"Row " + std::to_string(row) +
             "\", \"is_custom\": " + (row % 7 == 0 ? "true" : "false") + ", \"data\": [";
      for (int point = 0; point < 40; ++point) {
        const int label = (row * 13 + point * 5) % kelm::statements::kMaxPeriodColumns;
        if (point > 0) out += ", ";
        out += "{\"period_label\": \"Period " + std::to_string(1000 + label) +
               "\", \"value\": " + std::to_string(row * 40 + point) + ".25, \"is_predicted\": false}";
      }
      out += "]}";
    }
    out += "]";
  }
  return out + "}}";
}

void add_saved_prediction_at_its_bound(std::vector<Case> &cases, std::deque<std::string> &texts) {
  const std::string &text = texts.emplace_back(saved_prediction_at_bound());
  cases.push_back({"saved prediction at its bounds, parse + read_saved_rows",
                   "kelm reader",
                   [&text] {
                     const auto doc =
                         kelm::parse_json(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
                     if (!doc) return std::size_t(0);
                     std::size_t cells = 0;
                     const kelm::Json &predictions = doc->at("predictions");
                     for (const QString &statement : kelm::statements::statement_names()) {
                       auto read = kelm::statements::read_saved_rows(predictions.at(statement.toStdString()),
                                                                     kelm::statements::max_statement_rows(statement));
                       if (const auto *saved = std::get_if<kelm::statements::SavedTable>(&read))
                         cells += std::size_t(saved->rows.size()) * std::size_t(saved->labels.size());
                     }
                     return cells;
                   },
                   "nlohmann::json",
                   [&text] {
                     const nlohmann::json doc = nlohmann::json::parse(text);
                     std::size_t points = 0;
                     for (const auto &statement : doc.at("predictions"))
                       for (const auto &row : statement) points += row.at("data").size();
                     return points;
                   },
                   {},
                   {}});
}
// ---------------------------------------------------------------------------------

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

  std::deque<std::string> texts;  // the cases keep references into it
  const std::string &small = texts.emplace_back(object_of(20000));
  const std::string &large = texts.emplace_back(object_of(200000));
  // Just below the values bound: some 30 MB, near the reply size limit too.
  const std::string &reply = texts.emplace_back(price_history_of(660000));

  std::vector<Case> cases;
  cases.push_back({"object of 20 000 members",
                   "kelm::Json",
                   parse_with<kelm::Json>(small),
                   "nlohmann::json",
                   parse_with<nlohmann::json>(small),
                   {},
                   {}});
  cases.push_back({"object of 200 000 members",
                   "kelm::Json",
                   parse_with<kelm::Json>(large),
                   "nlohmann::json",
                   parse_with<nlohmann::json>(large),
                   {},
                   {}});
  cases.push_back({"object of 20 000 members, parse_json",
                   "parse_json",
                   parse_json_of(small),
                   "nlohmann::json",
                   parse_with<nlohmann::json>(small),
                   {},
                   {}});
  cases.push_back({"object of 200 000 members, parse_json (beyond its bound)",
                   "parse_json",
                   parse_json_of(large),
                   "nlohmann::json",
                   parse_with<nlohmann::json>(large),
                   {},
                   {}});
  cases.push_back({"price history of 660 000 days, parse_json",
                   "parse_json",
                   parse_json_of(reply),
                   "nlohmann::json",
                   parse_with<nlohmann::json>(reply),
                   {},
                   {}});
  cases.push_back({"object of 20 000 members, the linear key scan",
                   "ordered_json",
                   parse_with<nlohmann::ordered_json>(small),
                   "nlohmann::json",
                   parse_with<nlohmann::json>(small),
                   {},
                   {}});
  add_saved_prediction_at_its_bound(cases, texts);

  for (int round = 0; round < rounds; ++round) {
    for (Case &c : cases) {
      if (round % 2 == 0) {
        c.ours_ms.push_back(time_ms(c.ours));
        c.reference_ms.push_back(time_ms(c.reference));
      } else {
        c.reference_ms.push_back(time_ms(c.reference));
        c.ours_ms.push_back(time_ms(c.ours));
      }
    }
  }

  std::printf("%d rounds, medians in milliseconds\n", rounds);
  for (const Case &c : cases) {
    const double ours = median(c.ours_ms);
    const double reference = median(c.reference_ms);
    std::printf("%-58s %-13s %9.2f   %-15s %9.2f   ratio %.2f\n", c.name.c_str(), c.ours_name.c_str(), ours,
                c.reference_name.c_str(), reference, ours / reference);
  }
  return sink == 0 ? 1 : 0;
}
