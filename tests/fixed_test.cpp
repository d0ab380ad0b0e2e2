// "%f" formatting of every kind of double.
#include "formats/fixed.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

std::string fixed(double x) {
  std::array<char, formats::fixed_max> text{};
  return {text.data(), formats::format_fixed(x, text.data())};
}

std::string printf_fixed(double x) {
  std::array<char, 400> text{};
  const int size = std::snprintf(text.data(), text.size(), "%f", x);
  return {text.data(), static_cast<std::size_t>(size)};
}

void expect_like_printf(double x) { EXPECT_EQ(fixed(x), printf_fixed(x)) << std::hexfloat << x; }

TEST(Fixed, FixedMatchesPrintfOnRandomDoublesOfEveryMagnitude) {
  std::mt19937_64 rng{42};
  for (int n = 0; n < 200'000; ++n) {
    const auto x = std::bit_cast<double>(rng());
    if (!std::isnan(x)) expect_like_printf(x);
  }
}

// Every binary exponent from far below a millionth to far above 10^13, so that each way
// of rounding, and the switch between them, meets printf.
TEST(Fixed, FixedMatchesPrintfInEveryBinade) {
  std::mt19937_64 rng{3};
  for (int exponent = -1074; exponent < 100; ++exponent) {
    for (int n = 0; n < 200; ++n) {
      const double mantissa = 1 + static_cast<double>(rng() >> 12) * 0x1p-52;
      expect_like_printf(std::ldexp(mantissa, exponent));
      expect_like_printf(-std::ldexp(mantissa, exponent));
    }
  }
  for (const double x :
       {9e12, std::nextafter(9e12, 0.0), 0x1p53, 0x1p43, 5e-7, 4.9999999999999998e-7}) {
    expect_like_printf(x);
  }
}

TEST(Fixed, FixedMatchesPrintfNearTheSixthDecimal) {
  std::mt19937_64 rng{7};
  std::uniform_int_distribution<std::int64_t> whole{-(std::int64_t{1} << 40),
                                                    std::int64_t{1} << 40};
  std::uniform_int_distribution<int> odd{0, 63};
  std::uniform_real_distribution<double> small{-1e-3, 1e-3};
  for (int n = 0; n < 100'000; ++n) {
    // An odd number of 128ths times 10^6 ends in exactly .5: a tie that goes to even.
    expect_like_printf(static_cast<double>(whole(rng)) + (2 * odd(rng) + 1) / 128.0);
    // Decimals at and around six places, the numbers a report mostly shows.
    expect_like_printf(static_cast<double>(whole(rng) % 100'000'000) / 1e6);
    expect_like_printf(small(rng));
  }
}

TEST(Fixed, FixedEdgeValues) {
  struct Case {
    const char* note;
    double x;
    const char* expected;
  };
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::array<Case, 10> cases{{
      {"a tie rounds to even", 0.0703125, "0.070312"},
      {"a tie rounds to even, upwards", 0.2109375, "0.210938"},
      {"whole numbers show six zeros", 45, "45.000000"},
      {"negative zero keeps its sign", -0.0, "-0.000000"},
      {"a negative hair keeps its sign", -1e-9, "-0.000000"},
      {"infinity", inf, "inf"},
      {"negative infinity", -inf, "-inf"},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), "nan"},
      {"NaN with the sign bit, as 0/0 gives it, has no sign",
       -std::numeric_limits<double>::quiet_NaN(), "nan"},
      {"the largest double, all 309 digits", std::numeric_limits<double>::max(), nullptr},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(fixed(c.x), c.expected != nullptr ? std::string{c.expected} : printf_fixed(c.x));
  }
  EXPECT_EQ(fixed(-std::numeric_limits<double>::max()).size(), formats::fixed_max);
}

}  // namespace
