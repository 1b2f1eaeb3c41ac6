// How long the readers take over documents far beyond their bounds (a benchmark, not a
// test: the tests check what is read and built, this measures the time):
//
//   build/bench/kelm-bench-oversized
//
// prints one line per case: the median of five readings in milliseconds. The document
// is parsed beforehand where the reader takes a parsed one; a questionnaire is read from
// its bytes, as the page reads it.

#include "core/home_dashboard.h"
#include "core/json.h"
#include "core/risk_survey.h"
#include "core/statement_exchange.h"
#include "core/valuation_chart.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using kelm::Json;

namespace {

// The runs share whatever the callback captured, so documents built beforehand stay out of the
// timing, while building and destroying the reader's result inside the callback counts. The loop
// count and the index of the returned element belong together: after sorting five times, index 2
// is the middle one.
double median_ms(const std::function<void()> &read) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer clock;
    clock.start();
    read();
    times.push_back(double(clock.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[2];
}

void print(const char *what, double ms) { std::printf("%-56s %9.3f ms\n", what, ms); }

// question_length counts characters, not bytes: U+00E9 takes two bytes in UTF-8. With 400
// characters a question has 800 bytes of text and about 50 of JSON around it, so 20 000 questions
// come to some 17 MB.
QByteArray survey(int questions, int question_length) {
  QByteArray text = QString(question_length, QChar(0xE9)).toUtf8();
  QByteArray file = "{\"questions\":[";
  for (int q = 0; q < questions; ++q)
    file += (q ? ",{\"text\":\"" : "{\"text\":\"") + text + R"(","options":[{"text":"a"},{"text":"b"}]})";
  return file + "]}";
}

// Each row gets a copy of the same data array, so the number of distinct labels stays at `labels`
// however many rows there are, while the points grow as rows times labels.
Json saved_rows(int rows, int labels) {
  Json data = Json::array();
  for (int i = 0; i < labels; ++i) data.push_back({{"period_label", "L" + std::to_string(i)}, {"value", 1}});
  Json out = Json::array();
  for (int r = 0; r < rows; ++r) out.push_back({{"metric_name", "Net Income"}, {"data", data}});
  return out;
}

// Dates are distinct and prices cycle through 0 to 96. The single valuation method has a key of
// name_length characters, so the price count and the name length can be stretched separately.
Json chart(int prices, std::size_t name_length) {
  Json list = Json::array();
  for (int i = 0; i < prices; ++i) list.push_back({{"date", "d" + std::to_string(i)}, {"close_price", i % 97}});
  Json valuations = Json::object();
  valuations[std::string(name_length, 'x')] = Json::array({{{"valuation_data", 1}}});
  return {{"historical_prices", list}, {"valuations", valuations}};
}

// The index in front keeps the names distinct; its digits come on top of `length`.
Json suggestions(int names, std::size_t length) {
  Json reply = Json::array();
  for (int i = 0; i < names; ++i) reply.push_back({{"asset_name", std::to_string(i) + std::string(length, 'n')}});
  return reply;
}

}  // namespace

int main() {
  QString error;
  const QByteArray big_survey = survey(20000, 400);
  print("questionnaire: 20 000 questions, 17 MB",
        median_ms([&] { kelm::read_risk_survey(big_survey, &error, nullptr); }));
  const QByteArray long_question = survey(1, 3'000'000);
  print("questionnaire: a question of 6 MB",
        median_ms([&] { kelm::read_risk_survey(long_question, &error, nullptr); }));

  // 20 labels a row make 400 000 points, with twenty times as many rows as the limit of 1000
  // passed to the reader.
  const Json many_rows = saved_rows(20000, 2000 / 100);
  print("saved statement: 20 000 rows", median_ms([&] { kelm::statements::read_saved_rows(many_rows, 1000); }));
  const Json at_bounds = saved_rows(1000, kelm::statements::kMaxPeriodColumns);
  print("saved statement: at its bounds (1 000 rows, 200 labels)",
        median_ms([&] { kelm::statements::read_saved_rows(at_bounds, 1000); }));

  const Json prices = chart(200000, 8);
  print("chart: 200 000 prices", median_ms([&] { kelm::read_valuation_chart_data(prices, &error); }));
  // Two prices keep the list negligible, so the name's length dominates the document.
  const Json long_name = chart(2, std::size_t(20) << 20);
  print("chart: a method name of 20 MiB", median_ms([&] { kelm::read_valuation_chart_data(long_name, &error); }));

  const Json many_names = suggestions(50000, 12);
  print("suggestions: 50 000 names", median_ms([&] { kelm::home::suggestion_lines(many_names); }));
  const Json long_asset = suggestions(1, std::size_t(20) << 20);
  print("suggestions: a name of 20 MiB", median_ms([&] { kelm::home::suggestion_lines(long_asset); }));
  return 0;
}
