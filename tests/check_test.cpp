// The check's lines in the classic and rounded styles, from hand-made results: every wording,
// figures that do not exist, and the numbers of each style.
#include "formats/check.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
                     .mean = 0.5,
                     .sd = 0.125,
                     .low = 0.25,
                     .high = 0.75,
                     .linear_low = 0.2551,
                     .linear_high = 0.7449,
                     .delta = 0.005,
                     .settled = true,
                     .moments_settled = true};
  r.quantities[1] = {.verdict = Verdict::not_validated,
                     .mean = 0.3,
                     .sd = 110,
                     .low = -1.5,
                     .high = 8.25,
                     .linear_low = -1.2667,
                     .linear_high = 2.2667,
                     .delta = 0.005};
  r.quantities[2] = {.verdict = Verdict::not_stabilised,
                     .mean = 9,
                     .sd = 3,
                     .low = 3.125,
                     .high = 15.5,
                     .linear_low = 2.86,
                     .linear_high = 15.14,
                     .delta = 0.05,
                     .moments_settled = true};
  r.quantities[3] = {.verdict = Verdict::validated,
                     .mean = 0.125,
                     .sd = 0.0625,
                     .low = 0.0625,
                     .high = 0.25,
                     .linear_low = 0.0625,
                     .linear_high = 0.25,
                     .delta = 0.0005,
                     .settled = true,
                     .moments_settled = true,
                     .non_finite = 3};
  r.quantities[4] = {.verdict = Verdict::not_validated,
                     .mean = 3,
                     .sd = 4,
                     .low = std::nullopt,
                     .high = std::nullopt,
                     .linear_low = -5.5,
                     .linear_high = 11.5,
                     .delta = 0.05,
                     .moments_settled = true};
  r.quantities[5] = {};  // not checked
  return r;
}

TEST(CheckLines, ClassicStyle) {
  EXPECT_EQ(formats::check_lines(hand_made(), formats::CheckNumbers::fixed),
            "check dI/I: mean 0.500000 sd 0.125000; 95% [0.250000, 0.750000]; "
            "linear [0.255100, 0.744900]; validated; settled\n"
            "check dU/U: heavy tails: no stable mean or standard deviation; "
            "95% [-1.500000, 8.250000]; linear [-1.266700, 2.266700]; "
            "not validated, use the Monte Carlo interval; not settled\n"
            "check    R: mean 9.000000 sd 3.000000; 95% [3.125000, 15.500000]; "
            "linear [2.860000, 15.140000]; not stabilised after 20000 trials; not settled\n"
            "check  1/R: mean 0.125000 sd 0.062500; 95% [0.062500, 0.250000]; "
            "linear [0.062500, 0.250000]; validated; settled; 3 trials not finite\n"
            "check   ra: mean 3.000000 sd 4.000000; 95% unbounded; linear [-5.500000, 11.500000]; "
            "not validated, use the Monte Carlo interval; not settled\n"
            "check   rv: not checked: its first-order value or uncertainty is not finite\n"
            "check: 20000 trials, uniform inputs, seed 18446744073709551615\n");
}

// Rounded: mean +/- sd as a measurement result; interval ends at the place of 10^l where
// delta = 10^l / 2 (0.01 for dI/I, 0.1 for R), one significant digit at least.
TEST(CheckLines, RoundedStyle) {
  const std::string text = formats::check_lines(hand_made(), formats::CheckNumbers::rounded);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "check dI/I: mean +/- sd = 0.50 +/- 0.12; 95% [0.25, 0.75]; linear [0.26, 0.74]; "
            "validated; settled");
  EXPECT_NE(text.find("check    R: mean +/- sd = 9.0 +/- 3.0; 95% [3.1, 15.5]; "
                      "linear [2.9, 15.1]; not stabilised after 20000 trials; not settled\n"),
            std::string::npos)
      << text;
}

TEST(CheckLines, VerdictNames) {
  EXPECT_EQ(formats::verdict_name(Verdict::validated), "validated");
  EXPECT_EQ(formats::verdict_name(Verdict::not_validated), "not validated");
  EXPECT_EQ(formats::verdict_name(Verdict::not_stabilised), "not stabilised");
  EXPECT_EQ(formats::verdict_name(Verdict::not_checked), "not checked");
}

}  // namespace
