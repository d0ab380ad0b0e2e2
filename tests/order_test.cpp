// The order statistics of the check's blocks: on every instruction-set path of this machine,
// split() and within() keep exactly the values a plain filter keeps, in order, and count what
// a plain count counts; kth_smallest() gives the value a sort puts at k and leaves the values
// on the right sides of it.
#include "arithmetic/order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

namespace {

using arithmetic::SimdPath;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// n values from a few distinct ones, so that ties with the limits are common, and the
// special values among them.
[[nodiscard]] std::vector<double> values(std::size_t n, std::uint32_t seed) {
  std::mt19937 engine{seed};
  std::uniform_int_distribution<int> pick{0, 12};
  std::vector<double> x(n);
  for (double& v : x) {
    const int k = pick(engine);
    v = k == 0 ? -inf : k == 12 ? inf : k == 11 ? nan : 0.5 * k;
  }
  return x;
}

TEST(Split, KeepsWhatAFilterKeepsOnEveryPath) {
  struct Case {
    const char* reason;
    std::size_t n;
    double low, high;
  };
  const std::vector<Case> cases{
      {"nothing", 0, 1, 5},
      {"less than a vector", 3, 1, 5},
      {"a vector of AVX2 and one left", 5, 1, 5},
      {"a vector of AVX-512 and a tail", 15, 1, 5},
      {"a block, limits on values that occur", 10000, 1, 5},
      {"limits between values", 999, 1.25, 4.75},
      {"infinite limits keep only what lies beyond none", 64, -inf, inf},
      {"crossed limits: a value lies beyond both", 333, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::vector<double> x = values(c.n, static_cast<std::uint32_t>(c.n));
    std::vector<double> below_expected;
    std::vector<double> above_expected;
    std::uint64_t at_low = 0;
    std::uint64_t at_high = 0;
    for (const double v : x) {
      if (v < c.low) below_expected.push_back(v);
      if (v > c.high) above_expected.push_back(v);
      at_low += v == c.low ? 1 : 0;
      at_high += v == c.high ? 1 : 0;
    }
    for (const SimdPath path : arithmetic::simd_paths()) {
      SCOPED_TRACE(arithmetic::simd_path_name(path));
      std::vector<double> below(c.n + arithmetic::order_slack);
      std::vector<double> above(c.n + arithmetic::order_slack);
      const arithmetic::Split s =
          arithmetic::split(x, c.low, c.high, below.data(), above.data(), path);
      below.resize(s.below);
      above.resize(s.above);
      EXPECT_EQ(below, below_expected);
      EXPECT_EQ(above, above_expected);
      EXPECT_EQ(s.at_low, at_low);
      EXPECT_EQ(s.at_high, at_high);
    }
  }
}

TEST(Within, KeepsWhatAFilterKeepsOnEveryPath) {
  struct Case {
    const char* reason;
    std::size_t n;
    double a, b;
    bool low;
  };
  const std::vector<Case> cases{
      {"nothing", 0, 1, 2, true},
      {"a tail only", 7, 1, 2, true},
      {"counted below, ends on values", 1001, 1.5, 3, true},
      {"counted above, ends between values", 1001, 1.25, 3.75, false},
      {"a single value", 96, 2, 2, false},
      {"everything finite and the infinities", 200, -inf, inf, true},
      {"an empty window", 50, 3, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::vector<double> x = values(c.n, static_cast<std::uint32_t>(c.n + 7));
    std::vector<double> expected;
    std::uint64_t beyond = 0;
    for (const double v : x) {
      if (v >= c.a && v <= c.b) expected.push_back(v);
      beyond += (c.low ? v < c.a : v > c.b) ? 1 : 0;
    }
    for (const SimdPath path : arithmetic::simd_paths()) {
      SCOPED_TRACE(arithmetic::simd_path_name(path));
      std::vector<double> out(c.n + arithmetic::order_slack);
      const arithmetic::Within w = arithmetic::within(x, c.a, c.b, c.low, out.data(), path);
      out.resize(w.kept);
      EXPECT_EQ(out, expected);
      EXPECT_EQ(w.beyond, beyond);
      // In place, as a band narrows: the same values, over the first of x's.
      std::vector<double> y = x;
      const arithmetic::Within in_place = arithmetic::within(y, c.a, c.b, c.low, y.data(), path);
      y.resize(in_place.kept);
      EXPECT_EQ(y, expected);
      EXPECT_EQ(in_place.beyond, beyond);
    }
  }
}

[[nodiscard]] std::vector<double> uniform(std::size_t n, std::uint32_t seed) {
  std::mt19937_64 engine{seed};
  std::uniform_real_distribution<double> u{-1, 1};
  std::vector<double> x(n);
  for (double& v : x) v = u(engine);
  return x;
}

// Sorted by IEEE 754's total order, which puts -0 before +0.
[[nodiscard]] std::vector<double> sorted(std::vector<double> x, bool descending) {
  std::sort(x.begin(), x.end(), [](double a, double b) {
    return a < b || (a == b && std::signbit(a) && !std::signbit(b));
  });
  if (descending) std::reverse(x.begin(), x.end());
  return x;
}

// Each value twice in a row, then reversed halves: runs of ties and a sawtooth order, which
// degrade pivots taken from the ends and the middle.
[[nodiscard]] std::vector<double> sawtooth(std::size_t n) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>((i < n / 2 ? i : n - i) / 2);
  return x;
}

TEST(KthSmallest, GivesTheSortedValueAndPartitions) {
  struct Case {
    const char* reason;
    std::vector<double> x;
  };
  std::vector<double> two_values = uniform(777, 7);
  for (double& v : two_values) v = v < 0 ? -1.0 : 1.0;
  std::vector<double> special = uniform(300, 8);
  for (std::size_t i = 0; i < special.size(); i += 7) special[i] = i % 2 != 0 ? inf : -inf;
  special[5] = 0.0;
  special[6] = -0.0;
  std::vector<double> zeros = uniform(203, 9);
  for (std::size_t i = 0; i < zeros.size(); i += 2) zeros[i] = i % 3 != 0 ? 0.0 : -0.0;
  const std::vector<Case> cases{
      {"one value", {3.5}},
      {"below the size sorted directly", uniform(16, 1)},
      {"just above it", uniform(17, 2)},
      {"the tail of a block", uniform(400, 3)},
      {"a whole block", uniform(10000, 4)},
      {"ascending", sorted(uniform(1000, 5), false)},
      {"descending", sorted(uniform(1000, 6), true)},
      {"all equal", std::vector<double>(500, 2.0)},
      {"two values", two_values},
      {"infinities and signed zeros", special},
      {"ties in a sawtooth order", sawtooth(4096)},
      {"zeros of both signs among others", zeros},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::vector<double> order = sorted(c.x, false);
    const std::size_t n = c.x.size();
    for (const std::size_t k : {std::size_t{0}, n / 40, n / 3, n / 2, n - 1 - n / 40, n - 1}) {
      SCOPED_TRACE(k);
      std::vector<double> y = c.x;
      const double v = arithmetic::kth_smallest(y, k);
      EXPECT_EQ(v, order[k]);
      EXPECT_EQ(std::signbit(v), std::signbit(order[k]));
      EXPECT_EQ(y[k], order[k]);
      EXPECT_TRUE(std::all_of(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(k),
                              [v](double w) { return w <= v; }));
      EXPECT_TRUE(std::all_of(y.begin() + static_cast<std::ptrdiff_t>(k), y.end(),
                              [v](double w) { return w >= v; }));
      EXPECT_EQ(sorted(y, false), order);  // a permutation of x
    }
  }
}

}  // namespace
