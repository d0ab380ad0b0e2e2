// The summary of a series against figures worked out independently: means, Type A and
// Type B parts and Welch-Satterthwaite degrees of freedom by hand, coverage factors from
// closed forms of Student's t at 1, 2 and 4 degrees of freedom or from mpmath (see
// coverage_factors below), p-values from the closed forms of the chi-squared tail.
#include "arithmetic/summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "arithmetic/distributions.hpp"
#include "arithmetic/propagation.hpp"
#include "arithmetic/sources.hpp"

namespace {

using arithmetic::Consistency;
using arithmetic::Distribution;
using arithmetic::Figures;
using arithmetic::Result;
using arithmetic::Source;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = std::numbers::pi;

// The upper tail of the two-sided interval, a = (100 - P) / 200.
constexpr double tail(double coverage) { return (100 - coverage) / 200; }

// Student's t quantile 1 - a in closed form: 1 degree (Cauchy), cot(pi a); 2 degrees,
// (1 - 2a) / sqrt(2 a (1 - a)); 4 degrees, with alpha = 4 a (1 - a) and
// q = cos(acos(sqrt(alpha)) / 3) / sqrt(alpha), 2 sqrt(q - 1).
double t1(double coverage) { return 1 / std::tan(pi * tail(coverage)); }
double t2(double coverage) {
  const double a = tail(coverage);
  return (1 - 2 * a) / std::sqrt(2 * a * (1 - a));
}
double t4(double coverage) {
  const double a = tail(coverage);
  const double alpha = 4 * a * (1 - a);
  const double q = std::cos(std::acos(std::sqrt(alpha)) / 3) / std::sqrt(alpha);
  return 2 * std::sqrt(q - 1);
}

// Quantiles where no closed form helps, from mpmath at 40 digits: the root t of
// betainc(nu/2, 1/2, 0, nu/(nu + t^2), regularized=True) / 2 = a, and for the normal
// distribution sqrt(2) * erfinv(P/100). The same script gives the closed forms above to 20
// digits (12.706204736174704646, 4.3026527297494638523, 2.7764451051977943578).
constexpr double z95 = 1.9599639845400542355;
constexpr double t95_36 = 2.0280940009804509302;      // nu = 36
constexpr double t95_21_125 = 2.0788648254557438351;  // nu = 169/8
constexpr double t90_7_5 = 1.8757474792112885192;     // nu = 7.5

void expect_relative(double got, double expected, double tolerance = 1e-12) {
  if (std::isinf(expected)) {
    EXPECT_EQ(got, expected);
  } else {
    EXPECT_NEAR(got, expected, tolerance * std::abs(expected)) << "expected " << expected;
  }
}

void expect_near(std::optional<double> got, double expected, double tolerance = 1e-12) {
  ASSERT_TRUE(got.has_value());
  if (expected == 0) {
    EXPECT_EQ(*got, 0);
  } else {
    expect_relative(*got, expected, tolerance);
  }
}

struct FactorCase {
  std::string_view why;
  double coverage, dof, k;
};

TEST(Summary, CoverageFactors) {
  const std::vector<FactorCase> cases{
      {"the normal distribution, infinite degrees of freedom", 95, inf, z95},
      {"one degree, the Cauchy distribution", 95, 1, t1(95)},
      {"two degrees", 95, 2, t2(95)},
      {"two degrees, another probability", 99, 2, t2(99)},
      {"four degrees", 95, 4, t4(95)},
      {"four degrees, one standard deviation's probability", 68.27, 4, t4(68.27)},
      {"a coverage near 100: the tail keeps its digits", 99.9999, 1, t1(99.9999)},
      {"a degree count that is not whole", 90, 7.5, t90_7_5},
      {"many degrees", 95, 36, t95_36},
  };
  for (const FactorCase& c : cases) {
    SCOPED_TRACE(c.why);
    expect_relative(arithmetic::coverage_factor_at(c.coverage, c.dof), c.k);
  }
}

// The main result that a series should give; u_A and nu_A empty for one cycle.
struct ResultCase {
  std::string_view why;
  std::vector<std::pair<double, double>> cycles;  // x_i, u_i
  double coverage;
  std::uint64_t n, excluded;
  double mean;
  std::optional<double> u_A;
  double u_B, u_c, nu_eff, k;
};

Figures summarise(const std::vector<std::pair<double, double>>& cycles,
                  double coverage = arithmetic::default_coverage) {
  arithmetic::Series series;
  for (const auto& [x, u] : cycles) series.add(x, u);
  return series.figures(coverage);
}

TEST(Summary, ResultKeepsTypeAAndTypeBApart) {
  const std::vector<ResultCase> cases{
      {"identical cycles: no scatter, so no Type A part; the instrument's u stays whole",
       {{9, 3}, {9, 3}, {9, 3}, {9, 3}, {9, 3}},
       95,
       5,
       0,
       9,
       0,
       3,
       3,
       inf,
       z95},
      {"scattered cycles, equal u: s^2 = 5/2, u_A^2 = 1/2, nu_eff = 4 (3/2 / 1/2)^2 = 36",
       {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}},
       95,
       5,
       0,
       3,
       std::sqrt(0.5),
       1,
       std::sqrt(1.5),
       36,
       t95_36},
      {"scattered cycles, unequal u: s = 2, u_B = sqrt((1 + 4 + 4)/3), u_c^2 = 4/3 + 3, "
       "nu_eff = 2 (13/4)^2",
       {{10, 1}, {12, 2}, {14, 2}},
       95,
       3,
       0,
       12,
       2 / std::sqrt(3.0),
       std::sqrt(3.0),
       std::sqrt(13.0 / 3),
       21.125,
       t95_21_125},
      {"one cycle: no Type A evaluation, u_c = u_B and k normal",
       {{9, 3}},
       95,
       1,
       0,
       9,
       std::nullopt,
       3,
       3,
       inf,
       z95},
      {"two cycles without Type B: nu_eff = nu_A = 1",
       {{0, 0}, {2, 0}},
       95,
       2,
       0,
       1,
       1,
       0,
       1,
       1,
       t1(95)},
      {"two cycles, both parts 1: nu_eff = 1 (sqrt(2) / 1)^4 = 4",
       {{0, 1}, {2, 1}},
       95,
       2,
       0,
       1,
       1,
       1,
       std::sqrt(2.0),
       4,
       t4(95)},
      {"coverage 99 at nu_A = 2",
       {{1, 0}, {2, 0}, {3, 0}},
       99,
       3,
       0,
       2,
       1 / std::sqrt(3.0),
       0,
       1 / std::sqrt(3.0),
       2,
       t2(99)},
      {"coverage 68.27 at nu_A = 4",
       {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}},
       68.27,
       5,
       0,
       3,
       std::sqrt(0.5),
       0,
       std::sqrt(0.5),
       4,
       t4(68.27)},
      {"cycles with a zero divisor (value or u not finite) excluded: the rest as above",
       {{10, 1}, {inf, inf}, {12, 2}, {nan, nan}, {1, inf}, {14, 2}},
       95,
       3,
       3,
       12,
       2 / std::sqrt(3.0),
       std::sqrt(3.0),
       std::sqrt(13.0 / 3),
       21.125,
       t95_21_125},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.why);
    const Result r = summarise(c.cycles, c.coverage).result;
    EXPECT_EQ(r.n, c.n);
    EXPECT_EQ(r.excluded, c.excluded);
    EXPECT_EQ(r.coverage, c.coverage);
    expect_near(r.mean, c.mean);
    EXPECT_EQ(r.u_A.has_value(), c.u_A.has_value());
    if (c.u_A) {
      expect_near(r.u_A, *c.u_A);
      EXPECT_EQ(r.nu_A, c.n - 1);
    } else {
      EXPECT_FALSE(r.nu_A.has_value());
    }
    expect_near(r.u_B, c.u_B);
    expect_near(r.u_c, c.u_c);
    expect_near(r.nu_eff, c.nu_eff);
    expect_near(r.k, c.k);
    expect_near(r.U, c.k * c.u_c);
  }
}

TEST(Summary, NoCycleGivesOnlyTheCounts) {
  const Figures f = summarise({{inf, 1}, {1, nan}});
  EXPECT_EQ(f.result.n, 0U);
  EXPECT_EQ(f.result.excluded, 2U);
  for (const std::optional<double>& empty :
       {f.result.mean, f.result.u_A, f.result.u_B, f.result.u_c, f.result.nu_eff, f.result.k,
        f.result.U, f.consistency.weighted_mean}) {
    EXPECT_FALSE(empty.has_value());
  }
  EXPECT_EQ(f.consistency.excluded, 2U);
}

TEST(Summary, TypeBIsTheRootMeanSquareEvenWhereSquaresOverflowOrUnderflow) {
  // sqrt((1e200^2 + 3e200^2) / 2) = sqrt(5) 1e200, and likewise at 1e-200, where the squares
  // themselves are out of range.
  for (const double scale : {1e200, 1e-200}) {
    SCOPED_TRACE(scale);
    const Result r = summarise({{1, scale}, {1, 3 * scale}}).result;
    expect_near(r.u_B, std::sqrt(5.0) * scale, 1e-15);
  }
}

TEST(Summary, ZeroUncertaintyCountsInTheResultButNotInTheConsistency) {
  // A weight 1/0 cannot enter a weighted mean; the plain mean takes the cycle.
  const Figures f = summarise({{9, 3}, {11, 0}});
  EXPECT_EQ(f.result.n, 2U);
  expect_near(f.result.mean, 10);
  expect_near(f.result.u_B, std::sqrt(4.5));
  EXPECT_EQ(f.consistency.n, 1U);
  EXPECT_EQ(f.consistency.excluded, 1U);
  expect_near(f.consistency.weighted_mean, 9);
}

// The weighted-mean figures of a series whose cycles are independent.
struct Expected {
  double weighted_mean, weighted_uncertainty, chi2, birge_ratio, p_value;
  std::optional<double> scaled_uncertainty;
};

void expect_consistency(const Consistency& c, std::uint64_t n, const Expected& e) {
  EXPECT_EQ(c.n, n);
  EXPECT_EQ(c.excluded, 0U);
  ASSERT_EQ(c.dof, n - 1);
  expect_near(c.weighted_mean, e.weighted_mean);
  expect_near(c.weighted_uncertainty, e.weighted_uncertainty);
  expect_near(c.independent_uncertainty, e.weighted_uncertainty);
  EXPECT_FALSE(c.shared_uncertainty.has_value());  // no shared source
  expect_near(c.chi2, e.chi2);
  expect_near(c.birge_ratio, e.birge_ratio);
  expect_near(c.p_value, e.p_value);
  EXPECT_EQ(c.scaled_uncertainty.has_value(), e.scaled_uncertainty.has_value());
  if (e.scaled_uncertainty) expect_near(c.scaled_uncertainty, *e.scaled_uncertainty);
}

TEST(Consistency, InconsistentSeries) {
  // w = 1, 1/4, 1/4: sum 3/2, weighted mean (10 + 3 + 3.5) / 1.5 = 11, u = sqrt(2/3);
  // chi2 = 1 + 1/4 + 9/4 = 7/2 with 2 degrees, Birge ratio sqrt(7/4) > 1, so the scaled
  // uncertainty sqrt(2/3 * 7/4) = sqrt(7/6); P = exp(-chi2/2) for 2 degrees.
  expect_consistency(
      summarise({{10, 1}, {12, 2}, {14, 2}}).consistency, 3,
      {11, std::sqrt(2.0 / 3), 3.5, std::sqrt(1.75), std::exp(-1.75), std::sqrt(7.0 / 6)});
}

TEST(Consistency, ConsistentSeries) {
  // Equal weights: mean 10.5, u = 1/sqrt(3); chi2 = 1/4 + 1/4 + 0 = 1/2, Birge ratio 1/2,
  // so no scaled uncertainty; P = exp(-1/4).
  expect_consistency(summarise({{10, 1}, {11, 1}, {10.5, 1}}).consistency, 3,
                     {10.5, 1 / std::sqrt(3.0), 0.5, 0.5, std::exp(-0.25), std::nullopt});
}

TEST(Consistency, BirgeRatioOfExactlyOneScalesNothing) {
  // Equal weights: mean 0, u = 1/sqrt(3); chi2 = 1 + 0 + 1 = 2 with 2 degrees, so the Birge
  // ratio is exactly 1: the scatter is what the u_i explain, and no scaled uncertainty is
  // given. P = exp(-chi2/2) = exp(-1).
  const Consistency c = summarise({{-1, 1}, {0, 1}, {1, 1}}).consistency;
  expect_consistency(c, 3, {0, 1 / std::sqrt(3.0), 2, 1, std::exp(-1.0), std::nullopt});
  // Each step of the sums is exact in binary, so the row is on the boundary itself.
  ASSERT_TRUE(c.birge_ratio.has_value());
  EXPECT_EQ(*c.birge_ratio, 1.0);
}

TEST(Consistency, FourDegreesOfFreedom) {
  // Mean 3, chi2 = 4 + 1 + 0 + 1 + 4 = 10; for 4 degrees P = exp(-x/2) (1 + x/2) = 6 e^-5.
  // Birge ratio sqrt(10/4), scaled uncertainty sqrt(1/5 * 10/4).
  expect_consistency(
      summarise({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}).consistency, 5,
      {3, 1 / std::sqrt(5.0), 10, std::sqrt(2.5), 6 * std::exp(-5.0), std::sqrt(0.5)});
}

TEST(Consistency, OneDegreeOfFreedom) {
  // Mean 1, u = sqrt(1/2), chi2 = 2, Birge ratio sqrt(2), scaled uncertainty 1; for one
  // degree P = erfc(sqrt(x/2)) = erfc(1).
  expect_consistency(summarise({{0, 1}, {2, 1}}).consistency, 2,
                     {1, std::sqrt(0.5), 2, std::sqrt(2.0), std::erfc(1.0), 1});
}

TEST(Consistency, ExcludesResultsWithoutAUsableUncertainty) {
  const std::vector<std::pair<double, double>> excluded{{nan, 1}, {inf, 1}, {1, inf},
                                                        {1, nan}, {5, 0},   {-inf, 0.5}};
  std::vector<std::pair<double, double>> series{{10, 1}, {12, 2}};
  series.insert(series.begin() + 1, excluded.begin(), excluded.end());
  series.emplace_back(14, 2);
  const Consistency c = summarise(series).consistency;
  EXPECT_EQ(c.n, 3U);
  EXPECT_EQ(c.excluded, excluded.size());
  expect_near(c.weighted_mean, 11);  // as in the inconsistent series without them
  expect_near(c.chi2, 3.5);
}

TEST(Consistency, OneResultGivesOnlyTheWeightedMean) {
  const Consistency c = summarise({{9, 3}, {1, 0}}).consistency;
  EXPECT_EQ(c.n, 1U);
  EXPECT_EQ(c.excluded, 1U);
  expect_near(c.weighted_mean, 9);
  expect_near(c.weighted_uncertainty, 3);
  for (const std::optional<double>& empty :
       {c.chi2, c.birge_ratio, c.p_value, c.scaled_uncertainty}) {
    EXPECT_FALSE(empty.has_value());
  }
  EXPECT_FALSE(c.dof.has_value());
}

// A bench with each reading's own error and three errors common to every cycle.
const std::vector<Source> bench_with_shared{
    {"U' reading", "U1", 0.1, Distribution::normal, {1, 0, 0, 0}, {}, false},
    {"I' reading", "I1", 0.01, Distribution::normal, {0, 1, 0, 0}, {}, false},
    {"U'' reading", "U2", 0.1, Distribution::normal, {0, 0, 1, 0}, {}, false},
    {"I'' reading", "I2", 0.01, Distribution::normal, {0, 0, 0, 1}, {}, false},
    {"voltmeter offset", "U_offset", 0.2, Distribution::normal, {1, 0, 1, 0}, {}, true},
    {"voltmeter gain", "U_gain", 0.01, Distribution::normal, {}, {1, 0, 1, 0}, true},
    {"ammeter gain", "I_gain", 0.02, Distribution::normal, {}, {0, 1, 0, 1}, true},
};
const std::vector<arithmetic::Readings> three_cycles{
    {3, 0.5, 4.5, 0.4}, {3.1, 0.51, 4.4, 0.41}, {2.9, 0.49, 4.65, 0.39}};

Figures R_over(std::span<const Source> sources) {
  arithmetic::DerivedSeries series{sources};
  for (const arithmetic::Readings& x : three_cycles) series.add(x, arithmetic::derive(x, sources));
  return series.figures().at(static_cast<std::size_t>(arithmetic::Key::R) -
                             arithmetic::first_derived);
}

TEST(Consistency, SharedSourcesAreLeftOutOfTheWeightsAndAddedToTheWeightedMean) {
  // R = U2/I1 with dR/dU2 = 1/I1, dR/dI1 = -U2/I1^2. The readings' own errors give
  // u_ind^2 = (0.1/I1)^2 + (0.01 U2/I1^2)^2; the shared ones contribute, signed, 0.2/I1
  // (the offset moves U2 by 0.2), 0.01 R (the voltmeter gain moves U2 by 0.01 U2) and
  // -0.02 R (the ammeter gain moves I1 by 0.02 I1). Two-pass sums over the three cycles.
  std::vector<double> R;
  std::vector<double> u_ind;
  std::vector<double> u_all;
  std::vector<std::array<double, 3>> shared;
  for (const arithmetic::Readings& x : three_cycles) {
    const double r = x.U2 / x.I1;
    R.push_back(r);
    u_ind.push_back(std::hypot(0.1 / x.I1, 0.01 * x.U2 / (x.I1 * x.I1)));
    shared.push_back({0.2 / x.I1, 0.01 * r, -0.02 * r});
    u_all.push_back(
        std::hypot(u_ind.back(), std::hypot(shared.back()[0], shared.back()[1], shared.back()[2])));
  }
  double W = 0;     // sum of the weights 1/u_ind^2
  double wR = 0;    // sum of w R
  double mean = 0;  // plain mean of R
  double rms = 0;   // mean of u_all^2
  for (std::size_t i = 0; i < 3; ++i) {
    W += 1 / (u_ind[i] * u_ind[i]);
    wR += R[i] / (u_ind[i] * u_ind[i]);
    mean += R[i] / 3;
    rms += u_all[i] * u_all[i] / 3;
  }
  const double weighted_mean = wR / W;
  double chi2 = 0;
  double chi2_all_weights = 0;  // what weights over every source would give
  double s2 = 0;                // the sample variance of R
  double W_all = 0;
  double wR_all = 0;
  std::array<double, 3> shared_mean{};
  for (std::size_t i = 0; i < 3; ++i) {
    const double w = 1 / (u_ind[i] * u_ind[i]);
    chi2 += w * (R[i] - weighted_mean) * (R[i] - weighted_mean);
    s2 += (R[i] - mean) * (R[i] - mean) / 2;
    for (std::size_t s = 0; s < 3; ++s) shared_mean.at(s) += w * shared[i].at(s) / W;
    W_all += 1 / (u_all[i] * u_all[i]);
    wR_all += R[i] / (u_all[i] * u_all[i]);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    chi2_all_weights += (R[i] - wR_all / W_all) * (R[i] - wR_all / W_all) / (u_all[i] * u_all[i]);
  }
  const double shared_u = std::hypot(shared_mean[0], shared_mean[1], shared_mean[2]);

  const Figures f = R_over(bench_with_shared);
  // The result takes every source into Type B.
  expect_near(f.result.mean, mean);
  expect_near(f.result.u_A, std::sqrt(s2 / 3));
  expect_near(f.result.u_B, std::sqrt(rms));
  const double u_c = std::sqrt(s2 / 3 + rms);
  expect_near(f.result.u_c, u_c);
  const double nu_eff = 2 * std::pow(u_c * u_c / (s2 / 3), 2);
  expect_near(f.result.nu_eff, nu_eff);
  // k itself is checked against independent quantiles above.
  expect_near(f.result.k, arithmetic::coverage_factor_at(95, nu_eff));
  // The consistency check weighs by the independent part only...
  const Consistency& c = f.consistency;
  EXPECT_EQ(c.n, 3U);
  expect_near(c.weighted_mean, weighted_mean);
  expect_near(c.independent_uncertainty, 1 / std::sqrt(W));
  expect_near(c.chi2, chi2);
  expect_near(c.p_value, std::exp(-chi2 / 2));  // 2 degrees of freedom
  // ...which is not what weights over every source would give...
  EXPECT_GT(std::abs(*c.chi2 - chi2_all_weights), 0.1 * chi2);
  // ...and adds the shared sources' part to the weighted mean's uncertainty.
  expect_near(c.shared_uncertainty, shared_u);
  expect_near(c.weighted_uncertainty, std::hypot(1 / std::sqrt(W), shared_u));

  // The same as the readings' own errors alone give, but for the shared part.
  const std::span<const Source> independent{bench_with_shared.data(), 4};
  const Consistency alone = R_over(independent).consistency;
  expect_near(c.weighted_mean, *alone.weighted_mean);
  expect_near(c.chi2, *alone.chi2);
  expect_near(c.birge_ratio, *alone.birge_ratio);
  EXPECT_FALSE(alone.shared_uncertainty.has_value());
}

TEST(Summary, CycleWithAZeroDivisorIsExcludedFromThatQuantityAlone) {
  // I'' = I' makes rv = U''/(I' - I'') infinite in the second cycle; R = U''/I' is 9 in
  // every cycle.
  const std::vector<Source> sources = arithmetic::error_sources(arithmetic::Instruments{});
  arithmetic::DerivedSeries series{sources};
  for (const arithmetic::Readings& x :
       {arithmetic::Readings{3, 0.5, 4.5, 0.4}, {3, 0.5, 4.5, 0.5}, {3, 0.5, 4.5, 0.3}}) {
    series.add(x, arithmetic::derive(x, sources));
  }
  const auto figures = series.figures();
  const Figures& rv =
      figures.at(static_cast<std::size_t>(arithmetic::Key::rv) - arithmetic::first_derived);
  EXPECT_EQ(rv.result.n, 2U);
  EXPECT_EQ(rv.result.excluded, 1U);
  EXPECT_EQ(rv.consistency.excluded, 1U);
  expect_near(rv.result.mean, (45 + 22.5) / 2);  // 4.5/0.1 and 4.5/0.2
  const Figures& R =
      figures.at(static_cast<std::size_t>(arithmetic::Key::R) - arithmetic::first_derived);
  EXPECT_EQ(R.result.n, 3U);
  expect_near(R.result.mean, 9);
  expect_near(R.result.u_A, 0);
}

TEST(Summary, DerivedSeriesKeepsTheOrderOfDerived) {
  arithmetic::DerivedSeries series;
  // Each derived quantity gets its own value, u = 1, so the mean shows which series it is;
  // the readings come first in a cycle and are not summarised.
  arithmetic::Derived d;
  for (std::size_t q = 0; q < d.estimates.size(); ++q) {
    d.estimates.at(q) = {static_cast<double>(q) - 3, 1};
  }
  series.add({}, d);
  d[arithmetic::Key::rv].u = inf;
  series.add({}, d);
  EXPECT_EQ(series.cycles(), 2U);
  const auto figures = series.figures();
  for (std::size_t q = 0; q < figures.size(); ++q) {
    SCOPED_TRACE(q);
    expect_near(figures.at(q).result.mean, static_cast<double>(q + 1));
    expect_near(figures.at(q).consistency.weighted_mean, static_cast<double>(q + 1));
    EXPECT_EQ(figures.at(q).result.n, q == 5 ? 1U : 2U);
  }
}

}  // namespace
