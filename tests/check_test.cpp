// The check's lines in the classic and rounded styles, from hand-made results: every wording
// of the check and report lines, figures that do not exist, and the numbers of each style.
#include "formats/check.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using arithmetic::CheckResult;
using arithmetic::QuantityCheck;
using arithmetic::Verdict;

CheckResult hand_made() {
  CheckResult r;
  r.trials = 20000;
  r.seed = 18446744073709551615U;
  r.distribution = arithmetic::Distribution::uniform;
  r.quantities[0] = {.verdict = Verdict::validated,
                     .y0 = 0.5,
                     .u0 = 0.125,
                     .mean = 0.5,
                     .sd = 0.125,
                     .low = 0.25,
                     .high = 0.75,
                     .linear_low = 0.2551,
                     .linear_high = 0.7449,
                     .delta = 0.005,
                     .interval_delta = 0.005,
                     .moments_delta = 0.005,
                     .settled = true,
                     .moments_settled = true};
  // Heavy tails: the interval settled, the moments did not.
  r.quantities[1] = {.verdict = Verdict::not_validated,
                     .y0 = 0.5,
                     .u0 = 0.9,
                     .mean = 0.3,
                     .sd = 110,
                     .low = -1.5,
                     .high = 8.25,
                     .linear_low = -1.2667,
                     .linear_high = 2.2667,
                     .delta = 0.005,
                     .interval_delta = 0.05,
                     .moments_delta = 5,
                     .settled = true};
  // The cap came first: neither the interval nor the moments settled; the moments' spread
  // supports the units place only.
  r.quantities[2] = {.verdict = Verdict::not_stabilised,
                     .y0 = 9,
                     .u0 = 3.1321,
                     .mean = 9.0625,
                     .sd = 3,
                     .low = 3.125,
                     .high = 15.5,
                     .linear_low = 2.86,
                     .linear_high = 15.14,
                     .s_mean = 0.2,
                     .s_sd = 0.1,
                     .delta = 0.05,
                     .interval_delta = 0.05,
                     .moments_delta = 0.05};
  r.quantities[3] = {.verdict = Verdict::validated,
                     .y0 = 0.125,
                     .u0 = 0.0625,
                     .mean = 0.125,
                     .sd = 0.0625,
                     .low = 0.0625,
                     .high = 0.25,
                     .linear_low = 0.0625,
                     .linear_high = 0.25,
                     .delta = 0.0005,
                     .interval_delta = 0.0005,
                     .moments_delta = 0.0005,
                     .settled = true,
                     .moments_settled = true,
                     .non_finite = 3};
  r.quantities[4] = {.verdict = Verdict::not_validated,
                     .y0 = 3,
                     .u0 = 4.25,
                     .mean = 3.25,
                     .sd = 4,
                     .low = std::nullopt,
                     .high = std::nullopt,
                     .linear_low = -5.5,
                     .linear_high = 11.5,
                     .delta = 0.05,
                     .moments_delta = 0.05,
                     .moments_settled = true};
  r.quantities[5] = {};  // not checked
  return r;
}

TEST(CheckLines, ClassicStyle) {
  EXPECT_EQ(formats::check_lines(hand_made(), formats::CheckNumbers::fixed),
            "check dI/I: mean 0.500000 sd 0.125000; 95% [0.250000, 0.750000]; "
            "linear [0.255100, 0.744900]; validated\n"
            "report dI/I = 0.500000 +/- 0.125000 (first order; Monte Carlo agrees)\n"
            "check dU/U: heavy tails: no stable mean or standard deviation; "
            "95% [-1.500000, 8.250000]; linear [-1.266700, 2.266700]; not validated\n"
            "report dU/U = 0.500000, 95 % interval [-1.500000, 8.250000] "
            "(Monte Carlo; the first-order interval is not valid here)\n"
            "check    R: mean 9.062500 sd 3.000000; 95% [3.125000, 15.500000]; "
            "linear [2.860000, 15.140000]; not stabilised after 20000 trials; not settled\n"
            "report R = 9.000000 Ohm, 95 % interval [3.125000, 15.500000] Ohm "
            "(Monte Carlo; no verdict within 20000 trials)\n"
            "check  1/R: mean 0.125000 sd 0.062500; 95% [0.062500, 0.250000]; "
            "linear [0.062500, 0.250000]; validated; 3 trials not finite\n"
            "report 1/R = 0.125000 +/- 0.062500 S (first order; Monte Carlo agrees)\n"
            "check   ra: mean 3.250000 sd 4.000000; 95% unbounded; linear [-5.500000, 11.500000]; "
            "not validated\n"
            "report ra = 3.250000 Ohm, 95 % interval unbounded "
            "(Monte Carlo; the first-order interval is not valid here)\n"
            "check   rv: not checked: its first-order value or uncertainty is not finite\n"
            "report rv: not checked, its first-order value or uncertainty is not finite\n"
            "check: 20000 trials, uniform inputs, seed 18446744073709551615\n");
}

// Rounded: mean +/- sd as a measurement result once settled, else to the place their spread
// supports (4 s = 0.8 < 10^0: units); check-line ends at the place 10^l of delta = 10^l / 2
// (0.01 for dI/I, 0.1 for R); report ends and the Monte Carlo estimate at the place of
// interval_delta, ties to even (8.25 gives 8.2), the estimate being y0 where the moments did
// not settle.
// The last line names the distributions the sources are drawn from: a data sheet's bounds
// are rectangular beside the readings' own normal errors; without sources, the plan's.
TEST(CheckLines, InputsAreNamedByTheSourcesDistributions) {
  using arithmetic::Distribution;
  const auto last_line = [](std::span<const arithmetic::Source> sources) {
    const std::string text =
        formats::check_lines(hand_made(), formats::CheckNumbers::fixed, sources);
    return text.substr(text.rfind("check: "));
  };
  const arithmetic::Source normal{"U' reading", "U1", 1, Distribution::normal, {1, 0, 0, 0}, {}};
  const arithmetic::Source uniform{"voltmeter class",     "U_class",    1,
                                   Distribution::uniform, {1, 0, 1, 0}, {}};
  struct Case {
    const char* note;
    std::vector<arithmetic::Source> sources;
    const char* words;
  };
  const std::vector<Case> cases{
      {"no sources: the plan's distribution", {}, "uniform inputs"},
      {"normal sources only", {normal, normal}, "normal inputs"},
      {"rectangular sources only", {uniform}, "uniform inputs"},
      {"both", {normal, uniform}, "normal and uniform inputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(last_line(c.sources),
              std::string{"check: 20000 trials, "} + c.words + ", seed 18446744073709551615\n");
  }
}

TEST(CheckLines, RoundedStyle) {
  const std::string text = formats::check_lines(hand_made(), formats::CheckNumbers::rounded);
  for (const char* line : {
           "check dI/I: mean +/- sd = 0.50 +/- 0.12; 95% [0.25, 0.75]; linear [0.26, 0.74]; "
           "validated\n"
           "report dI/I = 0.50 +/- 0.12 (first order; Monte Carlo agrees)\n",
           "report dU/U = 0.5, 95 % interval [-1.5, 8.2] (Monte Carlo; the first-order interval "
           "is not valid here)\n",
           "check    R: mean +/- sd = 9 +/- 3; 95% [3.1, 15.5]; linear [2.9, 15.1]; "
           "not stabilised after 20000 trials; not settled\n"
           "report R = 9.0 Ohm, 95 % interval [3.1, 15.5] Ohm (Monte Carlo; no verdict within "
           "20000 trials)\n",
           "report ra = 3.2 Ohm, 95 % interval unbounded",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
}

// The report's numbers one by one, as json gives them.
TEST(CheckLines, ReportFields) {
  const CheckResult r = hand_made();
  const formats::Report validated =
      formats::report_of(r.quantities[3], 3, r.trials, formats::CheckNumbers::rounded);
  EXPECT_EQ(validated.basis, "first order");
  EXPECT_EQ(validated.value, "0.125");
  EXPECT_EQ(validated.uncertainty, "0.062");
  EXPECT_EQ(validated.low, "");
  EXPECT_EQ(validated.unit, " S");
  const formats::Report refuted =
      formats::report_of(r.quantities[1], 1, r.trials, formats::CheckNumbers::rounded);
  EXPECT_EQ(refuted.basis, "Monte Carlo");
  EXPECT_EQ(refuted.value, "0.5");
  EXPECT_EQ(refuted.uncertainty, "");
  EXPECT_EQ(refuted.low, "-1.5");
  EXPECT_EQ(refuted.high, "8.2");
  // Rounded with a shared exponent, "(3.33333 +/- 0.00012)e-02": each number keeps it.
  QuantityCheck small = r.quantities[3];
  small.y0 = 1.0 / 30;
  small.u0 = 1.2e-6;
  const formats::Report exponent =
      formats::report_of(small, 3, r.trials, formats::CheckNumbers::rounded);
  EXPECT_EQ(exponent.text, "1/R = (3.33333 +/- 0.00012)e-02 S (first order; Monte Carlo agrees)");
  EXPECT_EQ(exponent.value, "3.33333e-02");
  EXPECT_EQ(exponent.uncertainty, "0.00012e-02");
  const formats::Report unchecked =
      formats::report_of(r.quantities[5], 5, r.trials, formats::CheckNumbers::rounded);
  EXPECT_EQ(unchecked.basis, "");
  EXPECT_EQ(unchecked.value, "");
}

TEST(CheckLines, VerdictNames) {
  EXPECT_EQ(formats::verdict_name(Verdict::validated), "validated");
  EXPECT_EQ(formats::verdict_name(Verdict::not_validated), "not validated");
  EXPECT_EQ(formats::verdict_name(Verdict::not_stabilised), "not stabilised");
  EXPECT_EQ(formats::verdict_name(Verdict::not_checked), "not checked");
}

// The longest texts: every quantity validated with an uncertainty 600 decades below its
// value, whose rounding writes hundreds of digits, and the longest counts. The writers stay
// within check_max (a buffer of exactly that size, which the sanitizers guard).
TEST(CheckFields, LongestTextsFitInCheckMax) {
  CheckResult r;
  r.trials = 18446744073709550000U;
  r.seed = 18446744073709551615U;
  for (QuantityCheck& q : r.quantities) {
    q = {.verdict = Verdict::validated,
         .y0 = -1.2345678901234567e300,
         .u0 = 1.2345678901234567e-300,
         .mean = -1.2345678901234567e300,
         .sd = 1.2345678901234567e-300,
         .low = -1.2345678901234567e-300,
         .high = -1.2345678901234567e-300,
         .linear_low = -1.2345678901234567e-300,
         .linear_high = -1.2345678901234567e-300,
         .delta = 5e-302};
  }
  std::vector<char> out(formats::check_max);
  const auto json = static_cast<std::size_t>(formats::check_json(r, out.data()) - out.data());
  const auto csv = static_cast<std::size_t>(formats::check_row(r, out.data()) - out.data());
  EXPECT_LE(json, formats::check_max);
  EXPECT_LE(csv, formats::check_max);
  // The rounding does write its hundreds of digits.
  EXPECT_GT(
      formats::report_of(r.quantities[0], 0, r.trials, formats::CheckNumbers::rounded).text.size(),
      600U);
}

}  // namespace
