// The random streams: the generator against values computed independently (in Python, from
// the published algorithms), and the normal variates' distribution, including the parts of
// the ziggurat that are rarely taken.
#include "arithmetic/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using arithmetic::Generator;

TEST(Random, Splitmix64MatchesItsReference) {
  std::uint64_t state = 0;
  EXPECT_EQ(arithmetic::splitmix64(state), 0xe220a8397b1dcdafU);
}

TEST(Random, Xoshiro256StarStarMatchesItsReference) {
  Generator one{1};
  EXPECT_EQ(one.next(), 0xb3f2af6d0fc710c5U);
  EXPECT_EQ(one.next(), 0x853b559647364ceaU);
  EXPECT_EQ(one.next(), 0x92f89756082a4514U);
  Generator top{UINT64_MAX};
  EXPECT_EQ(top.next(), 0x8f5520d52a7ead08U);
  EXPECT_EQ(top.next(), 0xc476a018caa1802dU);
}

TEST(Random, UniformIsTheTop53Bits) {
  Generator a{3};
  Generator b{3};
  for (int n = 0; n < 1000; ++n) {
    const double x = arithmetic::uniform(a);
    EXPECT_EQ(x, static_cast<double>(b.next() >> 11U) / 9007199254740992.0);
    EXPECT_TRUE(x >= 0 && x < 1);
  }
}

// Fractions of a million normal variates in ranges, against the normal distribution: within
// four standard errors sqrt(p (1 - p) / n). The ranges cover the rectangles, the wedges and
// the tail beyond 3.654, which the bottom layer samples by its own method.
TEST(Random, NormalVariatesHaveTheNormalDistribution) {
  constexpr int n = 1'000'000;
  arithmetic::Normal normal;
  Generator g{11};
  std::vector<double> z(n);
  for (double& x : z) x = normal(g);
  const auto beyond = [](double a) { return std::erfc(a / std::sqrt(2.0)); };  // P(|z| > a)
  struct Case {
    double from, to;
    const char* why;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0.5, "the middle layers"},
           {1, 1.5, "the shoulders"},
           {1.96, std::numeric_limits<double>::infinity(), "the 95 % interval's tails"},
           {3, 3.6541528853610088, "the lowest layers above the tail"},
           {3.6541528853610088, std::numeric_limits<double>::infinity(), "the tail"},
           {4.5, std::numeric_limits<double>::infinity(), "far into the tail"},
       }) {
    SCOPED_TRACE(c.why);
    const double p = beyond(c.from) - (std::isinf(c.to) ? 0 : beyond(c.to));
    int count = 0;
    for (const double x : z) count += std::abs(x) >= c.from && std::abs(x) < c.to ? 1 : 0;
    EXPECT_NEAR(count / double{n}, p, 4 * std::sqrt(p * (1 - p) / n));
  }
  double sum = 0;
  double squares = 0;
  int negative = 0;
  for (const double x : z) {
    sum += x;
    squares += x * x;
    negative += x < 0 ? 1 : 0;
  }
  EXPECT_NEAR(sum / n, 0, 4 / std::sqrt(double{n}));
  EXPECT_NEAR(squares / n, 1, 4 * std::sqrt(2.0 / n));
  EXPECT_NEAR(negative / double{n}, 0.5, 4 * 0.5 / std::sqrt(double{n}));
}

}  // namespace
