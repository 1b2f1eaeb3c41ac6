// Reading JSON with kelm::Json (members in order, found through a hash index) beside
// nlohmann::json (members in a std::map, order lost), in one interleaved run: objects
// of 20 000 and 200 000 members, a price history near the values bound, and nlohmann::ordered_json (the linear key scan kelm::Json replaced) on the
// smaller object for reference. Each round runs every case once, the two readers of a
// case in alternating order, so drift of the machine falls on both alike; each figure
// is the median of the rounds. Not a test: run it by hand (bench/json.sh).
//
//   kelm-bench-json [rounds]      (15 by default)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"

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

// ---------------------------------------------------------------------------------
// A saved prediction at its bound (the largest one the prediction page reads back),
// read with kelm::Json beside nlohmann::json: to be added here once those bounds are
// in place. Append a Case to `cases`; the texts it reads must outlive the run
// (keep them in `texts`).
void add_saved_prediction_at_its_bound(std::vector<Case> &cases, std::deque<std::string> &texts) {
  (void)cases;
  (void)texts;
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
  cases.push_back({"object of 20 000 members", "kelm::Json", parse_with<kelm::Json>(small), "nlohmann::json",
                   parse_with<nlohmann::json>(small), {}, {}});
  cases.push_back({"object of 200 000 members", "kelm::Json", parse_with<kelm::Json>(large), "nlohmann::json",
                   parse_with<nlohmann::json>(large), {}, {}});
  cases.push_back({"object of 20 000 members, parse_json", "parse_json", parse_json_of(small), "nlohmann::json",
                   parse_with<nlohmann::json>(small), {}, {}});
  cases.push_back({"object of 200 000 members, parse_json (beyond its bound)", "parse_json", parse_json_of(large),
                   "nlohmann::json", parse_with<nlohmann::json>(large), {}, {}});
  cases.push_back({"price history of 660 000 days, parse_json", "parse_json", parse_json_of(reply), "nlohmann::json",
                   parse_with<nlohmann::json>(reply), {}, {}});
  cases.push_back({"object of 20 000 members, the linear key scan", "ordered_json", parse_with<nlohmann::ordered_json>(small),
                   "nlohmann::json", parse_with<nlohmann::json>(small), {}, {}});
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
