/*
 * Computes made-up financial statements for a fixed list of companies from a handful of parameters
 * each. Quarters are built in order, because each one opens with the balances the one before it
 * closed with. The history function then picks a company, folds the quarters into years if asked,
 * and returns records newest first. Amounts stay whole thousands until a record is written. No
 * clock or random source is involved, so repeated calls give the same figures.
 */
#include "sample_statements.h"

#include <QDate>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelm::standin {
namespace {

constexpr int kFirstYear = 2014;
// Keep this a multiple of four: the annual history takes full years only and would leave out a
// trailing partial one.
constexpr int kQuarters = 44;  // 2014 Q1 to 2024 Q4

// The table below fills these by position, so a new or moved field must be matched in every row.
// The seed does more than vary the noise: quarters() also compares it with 37 and 11 to give those
// companies preferred stock and a larger inventory.
struct Drivers {
  int seed;
  // Also scales most opening balances: 180000 here opens with property of 450000 (2.5 times) and
  // goodwill of 72000 (0.4 times).
  double revenue;      // first quarter's revenue, in thousands
  double growth;       // per quarter
  double seasonality;  // amplitude of the quarterly swing
  double cycle;        // amplitude of a five-year business cycle
  double cost_ratio;   // cost of revenue / revenue
  double rd_ratio;
  double sga_ratio;
  double capex_ratio;
  double payout;   // dividends / positive net income
  double buyback;  // repurchases / positive net income
  double tax_rate;
  double debt;  // opening debt, in thousands
  double cash;  // opening cash, in thousands
};

struct Company {
  SampleCompany info;
  Drivers drivers;
};

// Built once, on the first call, and kept until the program ends, so pointers into it stay valid.
const std::vector<Company> &companies() {
  static const std::vector<Company> list{
      {{QStringLiteral("AURX"), QStringLiteral("Aurora Robotics Inc."), 84.0, 0.48},
       {11, 180000, 0.030, 0.04, 0.03, 0.52, 0.14, 0.16, 0.07, 0.00, 0.10, 0.19, 250000, 320000}},
      {{QStringLiteral("BRKL"), QStringLiteral("Brookline Foods Corp."), 42.5, 1.20},
       {23, 1100000, 0.008, 0.09, 0.02, 0.68, 0.01, 0.17, 0.04, 0.45, 0.15, 0.24, 1800000, 450000}},
      {{QStringLiteral("CDVN"), QStringLiteral("Cedar Valley Energy Ltd."), 27.8, 2.10},
       {37, 760000, 0.012, 0.06, 0.18, 0.61, 0.005, 0.08, 0.15, 0.35, 0.05, 0.27, 2400000, 380000}},
      {{QStringLiteral("DLTM"), QStringLiteral("Delta Maritime Holdings"), 15.3, std::nullopt},
       {41, 260000, 0.010, 0.03, 0.25, 0.72, 0.0, 0.07, 0.12, 0.30, 0.00, 0.12, 1500000, 210000}},
  };
  return list;
}

// A number in [-0.5, 0.5) from the company, the period and a stream: the same on every
// machine (integer mixing only).
double wobble(int seed, int period, int stream) {
  // The offsets keep period 0 and stream 0 from multiplying to zero. Unsigned overflow wraps by
  // definition, which the mixing relies on. Each use in quarters() passes its own stream number;
  // reusing one would make two figures move together.
  std::uint64_t x = std::uint64_t(seed) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(period + 1) * 0xBF58476D1CE4E5B9ull ^
                    std::uint64_t(stream + 7) * 0x94D049BB133111EBull;
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  // The top 53 bits are what a double holds exactly. Dividing by 2^53 gives [0, 1), and the
  // subtraction centres it: x = 2^63 becomes 0.5 - 0.5 = 0.
  return double(x >> 11) / double(1ull << 53) - 0.5;
}

using Period = std::map<std::string, std::int64_t>;  // thousands

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Items are rounded one by one and
// totals are sums of the rounded items, so the totals add up exactly.
std::int64_t k(double v) { return std::llround(v); }

// Quarters in order, each with every field of the three statements, in thousands.
std::vector<Period> quarters(const Drivers &d) {
  std::vector<Period> out;
  // These balances live outside the loop and always hold the close of the previous quarter until
  // the current one updates them.
  std::int64_t cash = k(d.cash), debt = k(d.debt);
  std::int64_t sti = k(d.revenue * 0.3), ppe = k(d.revenue * 2.5), goodwill = k(d.revenue * 0.4);
  std::int64_t intangibles = k(d.revenue * 0.2), lti = k(d.revenue * 0.5), tax_assets = k(d.revenue * 0.05);
  std::int64_t deferred_tax_liabilities = k(d.revenue * 0.1), common = k(d.revenue * 1.2);
  std::int64_t preferred = d.seed == 37 ? k(d.revenue * 0.1) : 0, retained = k(d.revenue * 1.5), aoci = 0;
  double previous_revenue = d.revenue;
  for (int q = 0; q < kQuarters; ++q) {
    const double pi = 3.14159265358979323846;
    // The seasonal sine runs 0, 1, 0, -1 over the four quarters: with an amplitude of 0.04 the
    // second quarter is 4% up and the fourth 4% down. The cycle repeats every 20 quarters, highest
    // at q = 5 and lowest at q = 15. The noise adds at most 1.5% either way.
    const double level = d.revenue * std::pow(1.0 + d.growth, q) *
                         (1.0 + d.seasonality * std::sin(pi / 2.0 * (q % 4))) *
                         (1.0 + d.cycle * std::sin(2.0 * pi * q / 20.0)) * (1.0 + 0.03 * wobble(d.seed, q, 0));
    Period p;
    const std::int64_t revenue = k(level);
    const std::int64_t cost = k(revenue * d.cost_ratio * (1.0 + 0.04 * wobble(d.seed, q, 1)));
    const std::int64_t rd = k(revenue * d.rd_ratio),
                       sga = k(revenue * d.sga_ratio * (1.0 + 0.05 * wobble(d.seed, q, 2)));
    // Interest is taken on the opening cash and debt, before either is updated, so it does not
    // depend on this quarter's own result. Expenses here are negative and can simply be summed:
    // cash of 320000 earns 2560, debt of 250000 costs -3000.
    const std::int64_t interest_income = k(cash * 0.008), interest_expense = -k(debt * 0.012);
    // The factor lies between 0.5 and 1.5, so this remains a cost of 0.2% to 0.6% of revenue.
    const std::int64_t other_expenses = -k(revenue * 0.004 * (1.0 + wobble(d.seed, q, 3)));
    p["total_revenue"] = revenue;
    p["cost_of_revenue"] = cost;
    p["gross_profit"] = revenue - cost;
    p["research_and_development_expenses"] = rd;
    p["selling_general_administrative_expenses"] = sga;
    p["operating_expenses"] = rd + sga;
    // Reading a key through [] before it is set would insert 0 without complaint, so every total
    // must come after its parts.
    p["operating_income"] = p["gross_profit"] - p["operating_expenses"];
    p["interest_income"] = interest_income;
    p["interest_expense"] = interest_expense;
    p["other_expenses"] = other_expenses;
    p["other_non_operating_income_expense"] = interest_income + interest_expense + other_expenses;
    p["income_before_tax"] = p["operating_income"] + p["other_non_operating_income_expense"];
    // A loss is taxed at zero and earns no credit.
    const std::int64_t tax = p["income_before_tax"] > 0 ? k(p["income_before_tax"] * d.tax_rate) : 0;
    p["income_tax_expense"] = tax;
    const std::int64_t net_income = p["income_before_tax"] - tax;
    p["net_income"] = net_income;

    // Cash flow.
    const std::int64_t depreciation = k(ppe * 0.025), deferred_tax = k(tax * 0.05);
    // Growth ties up cash: revenue up by 1000 gives -150, and down by 1000 gives +150. In the
    // first quarter the comparison is with the base revenue.
    const std::int64_t stock_comp = k(revenue * 0.012), working_capital = -k((revenue - previous_revenue) * 0.15);
    const std::int64_t other_non_cash = k(revenue * 0.004 * wobble(d.seed, q, 4));
    p["net_income_cf"] = net_income;
    p["depreciation_and_amortization"] = depreciation;
    p["deferred_income_tax"] = deferred_tax;
    p["stock_based_compensation"] = stock_comp;
    p["change_in_working_capital"] = working_capital;
    p["other_non_cash_items"] = other_non_cash;
    const std::int64_t operating =
        net_income + depreciation + deferred_tax + stock_comp + working_capital + other_non_cash;
    p["net_cash_provided_by_operating_activities"] = operating;
    const std::int64_t capex = -k(revenue * d.capex_ratio * (1.0 + 0.1 * wobble(d.seed, q, 5)));
    // True for q = 5, 18 and 31, that is 2015 Q2, 2018 Q3 and 2021 Q4.
    const std::int64_t acquisitions = (q % 13 == 5) ? -k(revenue * 0.2) : 0;
    const std::int64_t purchases = -k(revenue * 0.03), sales = k(revenue * 0.025);
    const std::int64_t other_investing = -k(revenue * 0.002);
    p["investments_in_property_plant_and_equipment"] = capex;
    p["acquisition_of_businesses_net_of_cash_acquired"] = acquisitions;
    p["purchase_of_investments"] = purchases;
    p["sale_of_investments"] = sales;
    p["other_investing_activities"] = other_investing;
    const std::int64_t investing = capex + acquisitions + purchases + sales + other_investing;
    p["net_cash_used_for_investing_activities"] = investing;
    // Keeps a loss from turning dividends and repurchases into cash coming in.
    const std::int64_t positive_income = net_income > 0 ? net_income : 0;
    // Falls in the fourth quarter of every second year, starting with 2014.
    const std::int64_t issuance = (q % 8 == 3) ? k(revenue * 0.01) : 0;
    const std::int64_t repurchase = -k(positive_income * d.buyback), dividends = -k(positive_income * d.payout);
    const std::int64_t repayment = -k(debt * 0.02);
    const std::int64_t fx = k(revenue * 0.002 * wobble(d.seed, q, 6));
    std::int64_t financing = issuance + repurchase + dividends + repayment;
    // New borrowing keeps the cash from running below a month of revenue.
    const std::int64_t floor = k(revenue / 3.0);
    // Counts every movement except new borrowing, so the borrowing fills exactly the gap. With
    // revenue of 300000 the floor is 100000; a projected 70000 leads to borrowing 30000 and a
    // close of 100000.
    const std::int64_t projected = cash + operating + investing + financing + fx;
    const std::int64_t borrowing = projected < floor ? floor - projected : 0;
    financing += borrowing;
    p["proceeds_from_issuance_of_common_stock"] = issuance;
    p["repurchase_of_common_stock"] = repurchase;
    p["payment_of_dividends"] = dividends;
    p["repayments_of_long_term_debt"] = repayment;
    p["other_financing_activities"] = borrowing;
    p["net_cash_provided_by_financing_activities"] = financing;
    p["effect_of_exchange_rate_changes_on_cash"] = fx;
    // Must follow the addition of the borrowing to financing, or the closing cash would miss it
    // and differ from the balance sheet.
    const std::int64_t change = operating + investing + financing + fx;
    p["net_change_in_cash"] = change;
    p["cash_at_beginning_of_period"] = cash;
    cash += change;
    p["cash_at_end_of_period"] = cash;
    // Capex is negative, so adding it deducts the spending.
    p["free_cash_flow"] = operating + capex;

    // Balance sheet at the end of the quarter.
    debt += repayment + borrowing;
    // Purchases are negative and sales positive in the cash flow, hence both signs flip: -3000 and
    // 2500 raise the holding by 500.
    sti += -purchases - sales;
    ppe += -capex - depreciation;
    // An acquisition puts 60% of its price into goodwill and 30% into intangibles. The rest is not
    // booked to an asset here and ends up in the balancing equity item.
    goodwill += k(-acquisitions * 0.6);
    // The 1% write-down is taken on the opening balance, before this quarter's acquisition is
    // added.
    intangibles += k(-acquisitions * 0.3) - k(intangibles * 0.01);
    lti += k(revenue * 0.002);
    deferred_tax_liabilities += deferred_tax;
    // Repurchases are negative and so reduce the common stock, while stock compensation, which
    // cost no cash, raises it.
    common += issuance + stock_comp + repurchase;
    retained += net_income + dividends;
    aoci += fx;
    p["cash_and_cash_equivalents"] = cash;
    p["short_term_investments"] = sti;
    // Receivables, like inventory and payables, are derived afresh from the quarter's revenue or
    // cost and carry nothing over.
    p["accounts_receivable"] = k(revenue * 0.55);
    p["inventory"] = k(cost * (d.seed == 11 ? 0.5 : 0.35));
    p["other_current_assets"] = k(revenue * 0.05);
    p["total_current_assets"] = cash + sti + p["accounts_receivable"] + p["inventory"] + p["other_current_assets"];
    p["property_plant_equipment_net"] = ppe;
    p["goodwill"] = goodwill;
    p["intangible_assets"] = intangibles;
    p["long_term_investments"] = lti;
    p["tax_assets"] = tax_assets;
    p["other_non_current_assets"] = k(revenue * 0.08);
    p["total_non_current_assets"] = ppe + goodwill + intangibles + lti + tax_assets + p["other_non_current_assets"];
    p["other_assets"] = k(revenue * 0.01);
    p["total_assets"] = p["total_current_assets"] + p["total_non_current_assets"] + p["other_assets"];
    const std::int64_t short_term_debt = k(debt * 0.1);
    p["accounts_payable"] = k(cost * 0.4);
    p["short_term_debt"] = short_term_debt;
    p["tax_payables"] = k(tax * 0.5);
    p["deferred_revenue"] = k(revenue * 0.04);
    p["other_current_liabilities"] = k(revenue * 0.06);
    p["total_current_liabilities"] = p["accounts_payable"] + short_term_debt + p["tax_payables"] +
                                     p["deferred_revenue"] + p["other_current_liabilities"];
    // Taken as the remainder, not as a rounded 90%, so the two parts always sum to the whole debt.
    p["long_term_debt"] = debt - short_term_debt;
    p["deferred_revenue_non_current"] = k(revenue * 0.01);
    p["deferred_tax_liabilities_non_current"] = deferred_tax_liabilities;
    p["other_non_current_liabilities"] = k(revenue * 0.03);
    p["total_non_current_liabilities"] = p["long_term_debt"] + p["deferred_revenue_non_current"] +
                                         deferred_tax_liabilities + p["other_non_current_liabilities"];
    p["other_liabilities"] = k(revenue * 0.005);
    p["total_liabilities"] =
        p["total_current_liabilities"] + p["total_non_current_liabilities"] + p["other_liabilities"];
    // Needs total_assets already set, and must come before the balancing item, which deducts it.
    const std::int64_t minority = k(p["total_assets"] * 0.01);
    p["common_stock"] = common;
    p["preferred_stock"] = preferred;
    p["retained_earnings"] = retained;
    p["accumulated_other_comprehensive_income_loss"] = aoci;
    // Whatever the drivers leave over stands in the equity's last component, so the
    // sheet balances.
    p["other_total_stockholders_equity"] =
        p["total_assets"] - p["total_liabilities"] - minority - (common + preferred + retained + aoci);
    // With assets 1000, liabilities 600, minority 10 and the four named components at 350, the
    // balancing item is 40. Shareholders' equity is then 390, total equity 400, and 600 + 400
    // gives back 1000.
    p["total_shareholders_equity"] = common + preferred + retained + aoci + p["other_total_stockholders_equity"];
    p["minority_interest"] = minority;
    p["total_equity"] = p["total_shareholders_equity"] + minority;
    previous_revenue = revenue;
    out.push_back(std::move(p));
  }
  return out;
}

// Flows add up over the year; positions are those at its end.
bool is_position(const std::string &field) {
  // Any name not listed counts as a position. A new flow added to quarters() must be added here
  // too, or its annual figure will be the fourth quarter's alone.
  static const char *const flows[] = {"total_revenue",
                                      "cost_of_revenue",
                                      "gross_profit",
                                      "research_and_development_expenses",
                                      "selling_general_administrative_expenses",
                                      "operating_expenses",
                                      "operating_income",
                                      "interest_income",
                                      "interest_expense",
                                      "other_expenses",
                                      "other_non_operating_income_expense",
                                      "income_before_tax",
                                      "income_tax_expense",
                                      "net_income",
                                      "net_income_cf",
                                      "depreciation_and_amortization",
                                      "deferred_income_tax",
                                      "stock_based_compensation",
                                      "change_in_working_capital",
                                      "other_non_cash_items",
                                      "net_cash_provided_by_operating_activities",
                                      "investments_in_property_plant_and_equipment",
                                      "acquisition_of_businesses_net_of_cash_acquired",
                                      "purchase_of_investments",
                                      "sale_of_investments",
                                      "other_investing_activities",
                                      "net_cash_used_for_investing_activities",
                                      "proceeds_from_issuance_of_common_stock",
                                      "repurchase_of_common_stock",
                                      "payment_of_dividends",
                                      "repayments_of_long_term_debt",
                                      "other_financing_activities",
                                      "net_cash_provided_by_financing_activities",
                                      "effect_of_exchange_rate_changes_on_cash",
                                      "net_change_in_cash",
                                      "free_cash_flow"};
  for (const char *f : flows)
    if (field == f) return false;
  // Opening cash is neither a sum nor a year-end value. It is reported as a flow here, and
  // sample_history() replaces the resulting sum with the first quarter's value.
  return field != "cash_at_beginning_of_period";
}

// The date must be valid, since its parts index the tables; dayOfWeek() runs from 1 for Monday to
// 7. The names are fixed English whatever the locale: 31 December 2024 gives "Tue, 31 Dec 2024
// 00:00:00 GMT".
QString http_date(const QDate &date) {
  static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string day = (date.day() < 10 ? "0" : "") + std::to_string(date.day());
  return QString::fromLatin1(std::string(days[date.dayOfWeek() - 1]) + ", " + day + " " + months[date.month() - 1] +
                             " " + std::to_string(date.year()) + " 00:00:00 GMT");
}

Json record(const QDate &end, const Period &p) {
  Json r = Json::object();
  r["report_date"] = to_std(http_date(end));
  // The one place where thousands become single units: 180000 is written as 180000000.
  for (const auto &[field, thousands] : p) r[field] = thousands * 1000;
  return r;
}

}  // namespace

// The match is exact, including case. The result points into the static list, so the caller must
// not delete it; an unknown ticker gives nullptr.
const SampleCompany *find_company(const QString &ticker) {
  for (const Company &c : companies())
    if (c.info.ticker == ticker) return &c.info;
  return nullptr;
}

// An unknown ticker, or a count of zero or less, gives an empty array. A count beyond the data
// gives all there is: 44 quarters or 11 years.
Json sample_history(const QString &ticker, bool annual, int count) {
  Json out = Json::array();
  for (const Company &c : companies()) {
    if (c.info.ticker != ticker) continue;
    // All quarters are computed even for a small count, because the latest balances depend on
    // every earlier quarter.
    const std::vector<Period> qs = quarters(c.drivers);
    std::vector<std::pair<QDate, Period>> periods;
    if (annual) {
      for (int y = 0; y + 3 < int(qs.size()); y += 4) {
        Period year;
        // Starts from the fourth quarter, keeping its positions and setting flows to zero so that
        // the loop below can add all four quarters without counting the last one twice.
        for (const auto &[field, value] : qs[y + 3]) year[field] = is_position(field) ? value : 0;
        for (int i = 0; i < 4; ++i)
          for (const auto &[field, value] : qs[y + i])
            if (!is_position(field)) year[field] += value;
        year["cash_at_beginning_of_period"] = qs[y].at("cash_at_beginning_of_period");
        periods.emplace_back(QDate(kFirstYear + y / 4, 12, 31), std::move(year));
      }
    } else {
      for (int q = 0; q < int(qs.size()); ++q) {
        // The quarter's last day is found from its first, which spares a table of month lengths: q
        // = 5 gives 1 April 2015, then 1 July, then 30 June 2015.
        const QDate first(kFirstYear + q / 4, (q % 4) * 3 + 1, 1);
        periods.emplace_back(first.addMonths(3).addDays(-1), qs[q]);
      }
    }
    // Walks backwards so that count keeps the latest periods. The index is a signed int because it
    // has to reach -1 to end the loop.
    for (int i = int(periods.size()) - 1; i >= 0 && int(out.size()) < count; --i)
      out.push_back(record(periods[i].first, periods[i].second));
  }
  return out;
}

}  // namespace kelm::standin
