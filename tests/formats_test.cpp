// The rounded report, the csv header, and the summary blocks of the classic and rounded
// formats, with texts worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "arithmetic/propagation.hpp"
#include "arithmetic/quantities.hpp"
#include "formats/budget.hpp"
#include "formats/check.hpp"
#include "formats/classic.hpp"
#include "formats/columns.hpp"
#include "formats/csv.hpp"
#include "formats/factory.hpp"
#include "formats/json.hpp"
#include "formats/rounded.hpp"
#include "tests/support.hpp"

namespace {

using arithmetic::Figures;

constexpr double inf = std::numeric_limits<double>::infinity();

// The readings typed as 2, 4, 3, 2.
const arithmetic::Readings example{3, 0.5, 4.5, 0.4};

template <typename Format>
std::string written(const auto& write) {
  io::StringSink sink;
  io::Output out{sink, false};
  Format format{out, {support::default_sources}};
  write(format);
  EXPECT_TRUE(out.flush());
  return sink.text();
}

TEST(Rounded, WorkedExample) {
  const std::string text = written<formats::Rounded>([](formats::Format& f) {
    f.cycle({1, 1, 1, example, support::derive(example)});
  });
  EXPECT_EQ(text, support::rounded1);
}

// The budget lines of the worked example: contributions |c| u from the sensitivities by hand
// (dI/I: I2/I1^2 = 1.6 and -1/I1 = -2; dU/U: -U2/U1^2 = -0.5 and 1/U1; R: -U2/I1^2 = -18 and
// 1/I1 = 2; 1/R: 1/U2 and -I1/U2^2; ra: -1/I1, -(U2 - U1)/I1^2 = -6, 1/I1; rv: -U2/(I1 - I2)^2
// = -450, 1/(I1 - I2) = 10, 450), shares (c u)^2 / u^2; ties in the sources' order.
TEST(Budget, WorkedExampleLines) {
  const arithmetic::Derived d = support::derive(example);
  const arithmetic::Budget b = arithmetic::uncertainty_budget(example, d, support::default_sources);
  const auto lines = [&](formats::BudgetNumbers numbers) {
    return formats::budget_lines(b, d, support::default_sources, numbers);
  };
  EXPECT_EQ(lines(formats::BudgetNumbers::rounded),
            "budget dI/I: I'' reading 0.10 61 %, I' reading 0.080 39 %\n"
            "budget dU/U: U' reading 0.75 69 %, U'' reading 0.50 31 %\n"
            "budget    R: U'' reading 3.0 Ohm 92 %, I' reading 0.90 Ohm 8 %\n"
            "budget  1/R: U'' reading 0.037 S 92 %, I' reading 0.011 S 8 %\n"
            "budget   ra: U' reading 3.0 Ohm 50 %, U'' reading 3.0 Ohm 50 %, "
            "I' reading 0.30 Ohm <1 %\n"
            "budget   rv: I' reading 23 Ohm 41 %, I'' reading 23 Ohm 41 %, "
            "U'' reading 15 Ohm 18 %\n");
  // R's shares are 9 and 0.81 over 9.81; ra's 9, 9 and 0.09 over 18.09.
  const std::string fixed = lines(formats::BudgetNumbers::fixed);
  EXPECT_NE(fixed.find("budget    R: U'' reading 3.000000 share 0.917431, "
                       "I' reading 0.900000 share 0.082569\n"),
            std::string::npos)
      << fixed;
  EXPECT_NE(fixed.find("budget   ra: U' reading 3.000000 share 0.497512, U'' reading 3.000000 "
                       "share 0.497512, I' reading 0.300000 share 0.004975\n"),
            std::string::npos)
      << fixed;
}

TEST(Budget, QuantitiesWithoutShares) {
  // No current uncertainty: dI/I has none; U1 = 0: dU/U divides by zero.
  const arithmetic::Readings r{0, 0.5, 4.5, 0.4};
  const auto sources = arithmetic::error_sources({.u_current_reading = 0});
  const arithmetic::Derived d = arithmetic::derive(r, sources);
  const std::string text = formats::budget_lines(arithmetic::uncertainty_budget(r, d, sources), d,
                                                 sources, formats::BudgetNumbers::rounded);
  EXPECT_NE(text.find("budget dI/I: no uncertainty\n"), std::string::npos) << text;
  EXPECT_NE(text.find("budget dU/U: no budget: its value or uncertainty is not finite\n"),
            std::string::npos)
      << text;
  // A source with no uncertainty that still moves R is listed with its share of 0.
  EXPECT_NE(text.find("budget    R: U'' reading 3.0 Ohm 100 %, I' reading 0 Ohm <1 %\n"),
            std::string::npos)
      << text;
}

TEST(Csv, HeaderOnlyWhenAsked) {
  const std::string header =
      "run,started,cycle,first_line,last_line,U1,dU1,I1,dI1,U2,dU2,I2,dI2,i,di,u,du,R,dR,P,dP,"
      "ra,dra,rv,drv,ustep,istep,izero,sources\r\n";
  io::StringSink sink;
  io::Output out{sink, false};
  formats::Csv with{out, {}};
  with.begin();
  formats::Csv without{out, {}, false};
  without.begin();
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sink.text(), header);
}

// The check's and the budget's columns come between the quantities and the bench.
TEST(Csv, BenchColumnsComeLast) {
  const std::string header =
      formats::csv_header({.sources = support::default_sources, .check = true, .budget = true});
  const std::string middle = ",drv" + formats::check_header() +
                             formats::budget_header(support::default_sources) +
                             ",ustep,istep,izero,sources\r\n";
  EXPECT_TRUE(header.starts_with("run,started,cycle,")) << header;
  EXPECT_TRUE(header.ends_with(middle)) << header;
}

// A bench of half-volt and 10 mA steps, counted from half a step below the mark.
const arithmetic::Instruments other_bench{.Ustep = 0.5,
                                          .Istep = 0.01,
                                          .Izero = -0.5,
                                          .u_voltage_reading = 0.433,
                                          .u_current_reading = 0.01};
const std::vector<arithmetic::Source> other_sources = arithmetic::error_sources(other_bench);

TEST(Columns, BenchTexts) {
  struct Row {
    const char* note;
    arithmetic::Instruments bench;
    std::array<std::string, 4> texts;
  };
  const std::vector<Row> rows{
      {"the default bench", {}, {"1.5", "0.05", "6", "U1:1.5;I1:0.05;U2:1.5;I2:0.05"}},
      {"other scales, a negative izero, uncertainties of their own",
       other_bench,
       {"0.5", "0.01", "-0.5", "U1:0.433;I1:0.01;U2:0.433;I2:0.01"}},
      {"a double that no short decimal reads back as: all 17 digits; a zero uncertainty",
       {.Ustep = 0.1 + 0.2, .Izero = -0.0, .u_voltage_reading = 0},
       {"0.30000000000000004", "0.05", "-0", "U1:0;I1:0.05;U2:0;I2:0.05"}},
      {"exponent forms, as std::to_chars writes them",
       {.Istep = 2.5e-05, .Izero = 1e300, .u_current_reading = 1e-300},
       {"1.5", "2.5e-05", "1e+300", "U1:1.5;I1:1e-300;U2:1.5;I2:1e-300"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    const std::vector<arithmetic::Source> sources = arithmetic::error_sources(row.bench);
    EXPECT_EQ(formats::bench_texts({.sources = sources, .bench = row.bench}), row.texts);
  }
}

// The first worked example's fields, as in the end-to-end tests (the shortest forms of the
// doubles that Python computes with the same formulas).
const std::string example_fields =
    "3,1.5,0.5,0.05,4.5,1.5,0.4,0.05,0.19999999999999996,0.128062484748657,0.5,"
    "0.9013878188659973,9,3.132091952673165,0.1111111111111111,0.038667801884853886,3,"
    "4.253234063627348,45.00000000000001,35.17811819867573";

// Every row begins with the run and its start time and ends with the bench, the same texts
// in every row; the bench's are those of the layout, not of the cycle.
TEST(Csv, RowsBeginWithTheRunAndEndWithTheBench) {
  io::StringSink sink;
  io::Output out{sink, false};
  formats::Csv csv{out,
                   {.sources = other_sources,
                    .run = "0badcafe",
                    .started = "2026-12-25T16:24:26Z",
                    .bench = other_bench},
                   false};
  const arithmetic::Derived d = support::derive(example);
  csv.cycle({1, 1, 1, example, d});
  csv.cycle({2, 2, 4, example, d});
  ASSERT_TRUE(out.flush());
  const std::string bench = ",0.5,0.01,-0.5,U1:0.433;I1:0.01;U2:0.433;I2:0.01\r\n";
  EXPECT_EQ(sink.text(), "0badcafe,2026-12-25T16:24:26Z,1,1,1," + example_fields + bench +
                             "0badcafe,2026-12-25T16:24:26Z,2,2,4," + example_fields + bench);
}

TEST(Json, ObjectsBeginWithTheRunAndEndWithTheBench) {
  io::StringSink sink;
  io::Output out{sink, false};
  formats::Json json{out,
                     {.sources = other_sources,
                      .run = "0badcafe",
                      .started = "2026-12-25T16:24:26Z",
                      .bench = other_bench}};
  json.cycle({1, 1, 1, example, support::derive(example)});
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sink.text(),
            "{\"run\":\"0badcafe\",\"started\":\"2026-12-25T16:24:26Z\",\"cycle\":1,"
            "\"first_line\":1,\"last_line\":1,\"U1\":3,\"dU1\":1.5,\"I1\":0.5,\"dI1\":0.05,"
            "\"U2\":4.5,\"dU2\":1.5,\"I2\":0.4,\"dI2\":0.05,\"i\":0.19999999999999996,"
            "\"di\":0.128062484748657,\"u\":0.5,\"du\":0.9013878188659973,\"R\":9,"
            "\"dR\":3.132091952673165,\"P\":0.1111111111111111,\"dP\":0.038667801884853886,"
            "\"ra\":3,\"dra\":4.253234063627348,\"rv\":45.00000000000001,"
            "\"drv\":35.17811819867573,\"ustep\":0.5,\"istep\":0.01,\"izero\":-0.5,"
            "\"sources\":\"U1:0.433;I1:0.01;U2:0.433;I2:0.01\"}\n");
}

TEST(Formats, NamesAndKinds) {
  EXPECT_EQ(formats::kind_named("classic"), formats::Kind::classic);
  EXPECT_EQ(formats::kind_named("rounded"), formats::Kind::rounded);
  EXPECT_EQ(formats::kind_named("csv"), formats::Kind::csv);
  EXPECT_EQ(formats::kind_named("json"), formats::Kind::json);
  EXPECT_EQ(formats::kind_named("CSV"), std::nullopt);
  EXPECT_EQ(formats::kind_named("js"), std::nullopt);
  io::StringSink sink;
  io::Output out{sink, false};
  EXPECT_TRUE(formats::make_format(formats::Kind::classic, out, {})->shows_dialogue());
  EXPECT_TRUE(formats::make_format(formats::Kind::rounded, out, {})->shows_dialogue());
  EXPECT_FALSE(formats::make_format(formats::Kind::csv, out, {})->shows_dialogue());
  EXPECT_FALSE(formats::make_format(formats::Kind::json, out, {})->shows_dialogue());
}

// R of the series 10 +/- 1, 12 +/- 2, 14 +/- 2: mean 12, u_A = 2/sqrt(3), u_B = sqrt(3),
// u_c = sqrt(13/3), nu_eff = 21.125 with k = 2.07886 (mpmath); weighted mean 11 +/-
// sqrt(2/3), chi2 7/2 with 2 degrees, Birge ratio sqrt(7/4), p-value exp(-7/4), scaled
// uncertainty sqrt(7/6). 1/R holds one cycle, ra one with shared sources, the others none.
formats::Summary three_cycles() {
  constexpr double z = 1.9599639845400542;
  constexpr double k = 2.0788648254557438;
  const double u_c = std::sqrt(13.0 / 3);
  Figures R{{3, 0, 95, 12, std::sqrt(3.0), u_c, 21.125, k, k * u_c, 2 / std::sqrt(3.0), 2},
            {3, 0, 11, std::sqrt(2.0 / 3), std::nullopt, std::sqrt(2.0 / 3), 3.5, 2,
             std::sqrt(1.75), std::exp(-1.75), std::sqrt(7.0 / 6)}};
  Figures one{{1, 2, 95, 0.25, 0.125, 0.125, inf, z, z * 0.125, {}, {}},
              {1, 2, 0.25, 0.125, {}, 0.125, {}, {}, {}, {}, {}}};
  Figures shared{{1, 0, 95, 3, 4.3, 4.3, inf, z, z * 4.3, {}, {}},
                 {1, 0, 3, 1.4, 2.9, std::hypot(1.4, 2.9), {}, {}, {}, {}, {}}};
  Figures none{{0, 3, 95, {}, {}, {}, {}, {}, {}, {}, {}},
               {0, 3, {}, {}, {}, {}, {}, {}, {}, {}, {}}};
  return {3, {none, none, R, one, shared, none}};
}

TEST(Classic, SummaryBlock) {
  const std::string text =
      written<formats::Classic>([](formats::Format& f) { f.summary(three_cycles()); });
  EXPECT_EQ(text,
            "summary of 3 cycles\n"
            "dI/I: n=0 excluded=3\n"
            " consistency: n=0 excluded=3\n"
            "dU/U: n=0 excluded=3\n"
            " consistency: n=0 excluded=3\n"
            "R: n=3 excluded=0\n"
            " mean=12.000000 (+/-) 2.081666 u_A=1.154701 nu_A=2 u_B=1.732051\n"
            " coverage=95% k=2.078865 nu_eff=21.125000 U=4.327502\n"
            " consistency: n=3 excluded=0\n"
            " weighted mean=11.000000 (+/-) 0.816497\n"
            " chi2=3.500000 dof=2 Birge ratio=1.322876 p-value=0.173774\n"
            " scaled uncertainty=1.080123\n"
            "1/R: n=1 excluded=2\n"
            " mean=0.250000 (+/-) 0.125000 u_B=0.125000\n"
            " coverage=95% k=1.959964 nu_eff=inf U=0.244995\n"
            " consistency: n=1 excluded=2\n"
            " weighted mean=0.250000 (+/-) 0.125000\n"
            "ra: n=1 excluded=0\n"
            " mean=3.000000 (+/-) 4.300000 u_B=4.300000\n"
            " coverage=95% k=1.959964 nu_eff=inf U=8.427845\n"
            " consistency: n=1 excluded=0\n"
            " weighted mean=3.000000 (+/-) 3.220248 independent=1.400000 shared=2.900000\n"
            "rv: n=0 excluded=3\n"
            " consistency: n=0 excluded=3\n");
}

TEST(Rounded, SummaryBlock) {
  const std::string text =
      written<formats::Rounded>([](formats::Format& f) { f.summary(three_cycles()); });
  // R: u_c 2.0817 -> 2.1, so 12.0; u_A 1.1547 -> 1.2, u_B 1.7321 -> 1.7, U 4.3275 -> 4.3,
  // k 2.0789 -> 2.08, nu_eff 21.125 -> 21. 1/R: 0.125 -> 0.12 (a tie, to even), U 0.244995
  // -> 0.24. ra: U 8.4278 -> 8.4, sqrt(1.4^2 + 2.9^2) = 3.22 -> 3.2. The weighted mean: 0.8165
  // -> 0.82, so 11.00; 1.0801 -> 1.1, so 11.0; chi2 to three digits 3.50, Birge ratio 1.3229
  // -> 1.32, p-value 0.17377 -> 0.17. With a quantity that has shared sources, the
  // consistency line says they are kept out of the weights.
  EXPECT_EQ(text,
            "summary of 3 cycles\n"
            "report dI/I: no cycle with a finite value and uncertainty (excluded = 3)\n"
            "report dU/U: no cycle with a finite value and uncertainty (excluded = 3)\n"
            "report R = 12.0 +/- 2.1 Ohm (n = 3; Type A 1.2, Type B 1.7); 95 % interval +/- 4.3 "
            "Ohm (k = 2.08, nu_eff = 21)\n"
            "report 1/R = 0.25 +/- 0.12 S (n = 1, excluded 2; Type B 0.12); 95 % interval +/- "
            "0.24 S (k = 1.96)\n"
            "report ra = 3.0 +/- 4.3 Ohm (n = 1; Type B 4.3); 95 % interval +/- 8.4 Ohm (k = "
            "1.96)\n"
            "report rv: no cycle with a finite value and uncertainty (excluded = 3)\n"
            "consistency: weighted mean and chi2 from the sources not shared between cycles, the "
            "shared ones added to its uncertainty\n"
            "dI/I: n = 0, excluded = 3\n"
            "dU/U: n = 0, excluded = 3\n"
            "   R: n = 3, excluded = 0\n"
            "      weighted mean = 11.00 +/- 0.82 Ohm\n"
            "      chi2 = 3.50, dof = 2, Birge ratio = 1.32, p-value = 0.17\n"
            "      scaled = 11.0 +/- 1.1 Ohm (uncertainty times the Birge ratio)\n"
            " 1/R: n = 1, excluded = 2\n"
            "      weighted mean = 0.25 +/- 0.12 S\n"
            "  ra: n = 1, excluded = 0\n"
            "      weighted mean = 3.0 +/- 3.2 Ohm (independent 1.4, shared 2.9)\n"
            "  rv: n = 0, excluded = 3\n");
}

TEST(Rounded, ConsistencyLineWithoutSharedSources) {
  formats::Summary s = three_cycles();
  s.quantities.at(4).consistency.shared_uncertainty.reset();
  const std::string text = written<formats::Rounded>([&s](formats::Format& f) { f.summary(s); });
  EXPECT_NE(text.find("\nconsistency: weighted mean and chi2, valid only if the cycles' errors "
                      "are independent\n"),
            std::string::npos)
      << text;
}

}  // namespace
