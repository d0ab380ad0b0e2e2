// The summary of a series against figures worked out by hand, with p-values from the
// closed forms of the chi-squared tail for one, two and four degrees of freedom.
#include "arithmetic/summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

using arithmetic::Figures;

struct Expected {
  double weighted_mean, weighted_uncertainty, chi2, birge_ratio, p_value;
  std::optional<double> scaled_uncertainty;
  double mean, standard_error;
};

Figures summarise(const std::vector<std::pair<double, double>>& results) {
  arithmetic::Series series;
  for (const auto& [x, u] : results) series.add(x, u);
  return series.figures();
}

void expect_near(std::optional<double> got, double expected) {
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(*got, expected, 1e-13 * std::max(1.0, std::abs(expected)));
}

void expect_figures(const Figures& f, std::uint64_t n, const Expected& e) {
  EXPECT_EQ(f.n, n);
  EXPECT_EQ(f.excluded, 0U);
  ASSERT_EQ(f.dof, n - 1);
  expect_near(f.weighted_mean, e.weighted_mean);
  expect_near(f.weighted_uncertainty, e.weighted_uncertainty);
  expect_near(f.chi2, e.chi2);
  expect_near(f.birge_ratio, e.birge_ratio);
  expect_near(f.p_value, e.p_value);
  EXPECT_EQ(f.scaled_uncertainty.has_value(), e.scaled_uncertainty.has_value());
  if (e.scaled_uncertainty) expect_near(f.scaled_uncertainty, *e.scaled_uncertainty);
  expect_near(f.mean, e.mean);
  expect_near(f.standard_error, e.standard_error);
}

TEST(Summary, InconsistentSeries) {
  // w = 1, 1/4, 1/4: sum 3/2, weighted mean (10 + 3 + 3.5) / 1.5 = 11, u = sqrt(2/3);
  // chi2 = 1 + 1/4 + 9/4 = 7/2 with 2 degrees, Birge ratio sqrt(7/4) > 1, so the scaled
  // uncertainty sqrt(2/3 * 7/4) = sqrt(7/6); P = exp(-chi2/2) for 2 degrees. Plain mean
  // 12, s = 2, standard error 2/sqrt(3).
  expect_figures(summarise({{10, 1}, {12, 2}, {14, 2}}), 3,
                 {11, std::sqrt(2.0 / 3), 3.5, std::sqrt(1.75), std::exp(-1.75), std::sqrt(7.0 / 6),
                  12, 2 / std::sqrt(3.0)});
}

TEST(Summary, ConsistentSeries) {
  // Equal weights: mean 10.5, u = 1/sqrt(3); chi2 = 1/4 + 1/4 + 0 = 1/2, Birge ratio 1/2,
  // so no scaled uncertainty; P = exp(-1/4). s^2 = (1/4 + 1/4) / 2, standard error
  // 0.5/sqrt(3).
  expect_figures(summarise({{10, 1}, {11, 1}, {10.5, 1}}), 3,
                 {10.5, 1 / std::sqrt(3.0), 0.5, 0.5, std::exp(-0.25), std::nullopt, 10.5,
                  0.5 / std::sqrt(3.0)});
}

TEST(Summary, BirgeRatioOfExactlyOneScalesNothing) {
  // Equal weights: mean 0, u = 1/sqrt(3); chi2 = 1 + 0 + 1 = 2 with 2 degrees, so the Birge
  // ratio is exactly 1: the scatter is what the u_i explain, and no scaled uncertainty is
  // given. P = exp(-chi2/2) = exp(-1). s^2 = 2/2, standard error 1/sqrt(3).
  const Figures f = summarise({{-1, 1}, {0, 1}, {1, 1}});
  expect_figures(
      f, 3, {0, 1 / std::sqrt(3.0), 2, 1, std::exp(-1.0), std::nullopt, 0, 1 / std::sqrt(3.0)});
  // Each step of the sums is exact in binary, so the row is on the boundary itself.
  ASSERT_TRUE(f.birge_ratio.has_value());
  EXPECT_EQ(*f.birge_ratio, 1.0);
}

TEST(Summary, FourDegreesOfFreedom) {
  // Mean 3, chi2 = 4 + 1 + 0 + 1 + 4 = 10; for 4 degrees P = exp(-x/2) (1 + x/2) = 6 e^-5.
  // Birge ratio sqrt(10/4), scaled uncertainty sqrt(1/5 * 10/4); s^2 = 10/4, standard
  // error sqrt(2.5/5).
  expect_figures(summarise({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}), 5,
                 {3, 1 / std::sqrt(5.0), 10, std::sqrt(2.5), 6 * std::exp(-5.0), std::sqrt(0.5), 3,
                  std::sqrt(0.5)});
}

TEST(Summary, OneDegreeOfFreedom) {
  // Mean 1, u = sqrt(1/2), chi2 = 2, Birge ratio sqrt(2), scaled uncertainty 1; for one
  // degree P = erfc(sqrt(x/2)) = erfc(1). s^2 = 2, standard error 1.
  expect_figures(summarise({{0, 1}, {2, 1}}), 2,
                 {1, std::sqrt(0.5), 2, std::sqrt(2.0), std::erfc(1.0), 1, 1, 1});
}

TEST(Summary, ExcludesResultsWithoutAUsableUncertainty) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<double, double>> excluded{{nan, 1}, {inf, 1}, {1, inf},
                                                        {1, nan}, {5, 0},   {-inf, 0.5}};
  std::vector<std::pair<double, double>> series{{10, 1}, {12, 2}};
  series.insert(series.begin() + 1, excluded.begin(), excluded.end());
  series.emplace_back(14, 2);
  const Figures f = summarise(series);
  EXPECT_EQ(f.n, 3U);
  EXPECT_EQ(f.excluded, excluded.size());
  expect_near(f.weighted_mean, 11);  // as in the inconsistent series without them
  expect_near(f.chi2, 3.5);
  expect_near(f.mean, 12);
}

TEST(Summary, OneResultGivesOnlyTheMeans) {
  const Figures f = summarise({{9, 3}, {1, 0}});
  EXPECT_EQ(f.n, 1U);
  EXPECT_EQ(f.excluded, 1U);
  expect_near(f.weighted_mean, 9);
  expect_near(f.weighted_uncertainty, 3);
  expect_near(f.mean, 9);
  for (const std::optional<double>& empty :
       {f.chi2, f.birge_ratio, f.p_value, f.standard_error, f.scaled_uncertainty}) {
    EXPECT_FALSE(empty.has_value());
  }
  EXPECT_FALSE(f.dof.has_value());
}

TEST(Summary, NoResultGivesOnlyTheCounts) {
  const Figures f = summarise({});
  EXPECT_EQ(f.n, 0U);
  EXPECT_FALSE(f.weighted_mean.has_value());
  EXPECT_FALSE(f.mean.has_value());
}

TEST(Summary, DerivedSeriesKeepsTheOrderOfDerived) {
  arithmetic::DerivedSeries series;
  // Each derived quantity gets its own value, u = 1, so the weighted mean shows which series
  // it is; the readings come first in a cycle and are not summarised.
  arithmetic::Derived d;
  for (std::size_t q = 0; q < d.estimates.size(); ++q) {
    d.estimates.at(q) = {static_cast<double>(q) - 3, 1};
  }
  series.add(d);
  d[arithmetic::Key::rv].u = 0;
  series.add(d);
  EXPECT_EQ(series.cycles(), 2U);
  const auto figures = series.figures();
  for (std::size_t q = 0; q < figures.size(); ++q) {
    SCOPED_TRACE(q);
    expect_near(figures.at(q).weighted_mean, static_cast<double>(q + 1));
    EXPECT_EQ(figures.at(q).n, q == 5 ? 1U : 2U);
  }
}

}  // namespace
