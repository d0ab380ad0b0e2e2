// The order statistics of the check's blocks: on every instruction-set path of this machine,
// split() (at once and in parts) and within() keep exactly the values a plain filter keeps,
// in order, and count what a plain count counts, and the lane sums follow their definition
// bit for bit; kth_smallest() gives the value a sort puts at k and leaves the values on the
// right sides of it.
#include "arithmetic/order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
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
// With `special`, the infinities and NaN too; without, a small random part in each value, so
// that the lane sums depend on the order of their additions.
[[nodiscard]] std::vector<double> values(std::size_t n, std::uint32_t seed, bool special = true) {
  std::mt19937 engine{seed};
  std::uniform_int_distribution<int> pick{0, 12};
  std::uniform_real_distribution<double> jitter{0, 1e-7};
  std::vector<double> x(n);
  for (double& v : x) {
    const int k = pick(engine);
    if (special) {
      v = k == 0 ? -inf : k == 12 ? inf : k == 11 ? nan : 0.5 * k;
    } else {
      v = 0.5 * k + (k % 3 == 0 ? jitter(engine) : 0);
    }
  }
  return x;
}

// The sums as lane_sums() defines them, one lane after the other.
[[nodiscard]] arithmetic::LaneSums lane_sums_by_definition(const std::vector<double>& x,
                                                           double reference) {
  std::array<double, 8> total{};
  std::array<double, 8> squares{};
  for (std::size_t lane = 0; lane < 8; ++lane) {
    for (std::size_t t = lane; t < x.size(); t += 8) {
      const double d = x[t] - reference;
      total.at(lane) += d;
      squares.at(lane) += d * d;
    }
  }
  const auto add = [](const std::array<double, 8>& a) {
    return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
  };
  return {add(total), add(squares)};
}

// Bit for bit, infinities included; any NaN for a NaN (which NaN an addition gives back
// depends on the order of its operands, which the compiler may swap).
[[nodiscard]] bool same_bits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

[[nodiscard]] bool same_sums(arithmetic::LaneSums a, arithmetic::LaneSums b) {
  return same_bits(a.total, b.total) && same_bits(a.squares, b.squares);
}

// The lane sums alone agree with their definition bit for bit on every path, on sizes that
// are and are not whole vectors, on finite values whose rounding depends on the order of
// the additions.
TEST(LaneSums, MatchTheirDefinitionOnEveryPath) {
  std::mt19937_64 engine{11};
  std::uniform_real_distribution<double> u{-1e6, 1e6};
  for (const std::size_t n : {0U, 5U, 8U, 13U, 10000U, 10003U}) {
    SCOPED_TRACE(n);
    std::vector<double> x(n);
    for (double& v : x) v = u(engine) * u(engine);
    const arithmetic::LaneSums expected = lane_sums_by_definition(x, 3.25);
    for (const SimdPath path : arithmetic::simd_paths()) {
      SCOPED_TRACE(arithmetic::simd_path_name(path));
      EXPECT_TRUE(same_sums(arithmetic::lane_sums(x, 3.25, path), expected));
    }
  }
}

// split() by a SplitPass, in parts of 8, 400 and 24 values in turn and what is left.
[[nodiscard]] arithmetic::Split split_in_parts(std::span<const double> x, double low, double high,
                                               double* below, double* above, double reference,
                                               SimdPath path) {
  arithmetic::SplitPass pass{low, high, below, above, reference, path};
  for (std::size_t t = 0, part = 0; t < x.size(); ++part) {
    const std::size_t size =
        std::min(x.size() - t, std::array<std::size_t, 3>{8, 400, 24}.at(part % 3));
    pass.add(x.subspan(t, size));
    t += size;
  }
  return pass.result();
}

TEST(Split, KeepsWhatAFilterKeepsOnEveryPath) {
  struct Case {
    const char* reason;
    std::size_t n;
    double low, high;
    bool special;
  };
  const std::vector<Case> cases{
      {"nothing", 0, 1, 5, true},
      {"less than a vector", 3, 1, 5, true},
      {"a vector of AVX2 and one left", 5, 1, 5, true},
      {"a vector of AVX-512 and a tail", 15, 1, 5, true},
      {"a block, limits on values that occur", 10000, 1, 5, true},
      {"limits between values", 999, 1.25, 4.75, true},
      {"infinite limits keep only what lies beyond none", 64, -inf, inf, true},
      {"crossed limits: a value lies beyond both", 333, 4, 2, true},
      {"finite values: the sums of a block", 10000, 1, 5, false},
      {"finite values: the sums of lanes and a tail", 13, 1, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::vector<double> x = values(c.n, static_cast<std::uint32_t>(c.n), c.special);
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
    const double reference = 1.75;
    const arithmetic::LaneSums sums = lane_sums_by_definition(x, reference);
    for (const SimdPath path : arithmetic::simd_paths()) {
      SCOPED_TRACE(arithmetic::simd_path_name(path));
      // At once, and in parts (split_in_parts): the parts carry the counts, the places kept
      // and the lanes on.
      for (const bool in_parts : {false, true}) {
        SCOPED_TRACE(in_parts ? "in parts" : "at once");
        std::vector<double> below(c.n + arithmetic::order_slack);
        std::vector<double> above(c.n + arithmetic::order_slack);
        const arithmetic::Split s =
            in_parts
                ? split_in_parts(x, c.low, c.high, below.data(), above.data(), reference, path)
                : arithmetic::split(x, c.low, c.high, below.data(), above.data(), reference, path);
        below.resize(s.below);
        above.resize(s.above);
        EXPECT_EQ(below, below_expected);
        EXPECT_EQ(above, above_expected);
        EXPECT_EQ(s.at_low, at_low);
        EXPECT_EQ(s.at_high, at_high);
        EXPECT_TRUE(same_sums(s.sums, sums));
      }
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

[[nodiscard]] std::vector<std::uint64_t> bits(const std::vector<double>& x) {
  std::vector<std::uint64_t> b(x.size());
  std::transform(x.begin(), x.end(), b.begin(),
                 [](double v) { return std::bit_cast<std::uint64_t>(v); });
  return b;
}

// Each value twice in a row, then reversed halves: runs of ties and a sawtooth order, which
// degrade pivots taken from the ends and the middle.
[[nodiscard]] std::vector<double> sawtooth(std::size_t n) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t step = (i < n / 2 ? i : n - i) / 2;  // each twice in a row
    x[i] = static_cast<double>(step);
  }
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
      {"a whole block, through room on the heap", uniform(10000, 4)},
      {"the largest range through the room on the stack", uniform(2048, 10)},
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
    for (const SimdPath path : arithmetic::simd_paths()) {
      SCOPED_TRACE(arithmetic::simd_path_name(path));
      for (const std::size_t k : {std::size_t{0}, n / 40, n / 3, n / 2, n - 1 - n / 40, n - 1}) {
        SCOPED_TRACE(k);
        std::vector<double> y = c.x;
        const double v = arithmetic::kth_smallest(y, k, path);
        EXPECT_EQ(v, order[k]);
        EXPECT_EQ(std::signbit(v), std::signbit(order[k]));
        EXPECT_EQ(y[k], order[k]);
        EXPECT_TRUE(std::all_of(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(k),
                                [v](double w) { return w <= v; }));
        EXPECT_TRUE(std::all_of(y.begin() + static_cast<std::ptrdiff_t>(k), y.end(),
                                [v](double w) { return w >= v; }));
        // A permutation of x, bit for bit: no zero has changed its sign.
        EXPECT_EQ(bits(sorted(y, false)), bits(order));
      }
    }
  }
}

}  // namespace
