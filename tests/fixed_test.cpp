// "%f" formatting of every kind of double.
#include "numbers/fixed.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "tests/fixed_cases.hpp"

namespace {

namespace paths = numbers::fixed_paths;

std::string fixed(double x) {
  std::array<char, numbers::fixed_max> text{};
  return {text.data(), numbers::format_fixed(x, text.data())};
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
  EXPECT_EQ(fixed(-std::numeric_limits<double>::max()).size(), numbers::fixed_max);
}

// d / 10^6 as a double is within far less than half a millionth of d, so printf shows the six
// digits of d: every group of six decimals, and whole parts of every length.
TEST(Fixed, FixedWritesEverySixDigitFraction) {
  int failures = 0;
  for (std::int64_t d = 0; d < 1'000'000; ++d) {
    const double whole = d % 7 == 0 ? 0 : static_cast<double>(d % 13 * 1'000'003 % 9'999'999);
    const double x = whole + static_cast<double>(d) / 1e6;
    if (fixed(x) != printf_fixed(x) && ++failures <= 10) ADD_FAILURE() << std::hexfloat << x;
  }
  EXPECT_EQ(failures, 0);
}

// The short run of the long check: every family of hard cases, both paths against printf.
TEST(Fixed, FixedAndBothPathsMatchPrintfOnEveryFamilyOfCases) {
  int failures = 0;
  fixed_cases::for_each_case(11, 20'000, [&](double x) {
    if (const auto wrong = fixed_cases::mismatch(x); wrong && ++failures <= 10) {
      ADD_FAILURE() << *wrong;
    }
  });
  EXPECT_EQ(failures, 0);
}

// A tie of the sixth decimal is an odd number j of 128ths: |x| * 10^6 = j * 15625 / 2.
// With j * 15625 = 4q + 1 (j = 1 mod 4) the even neighbour is 2q, below the tie; with
// 4q + 3 it is 2q + 2, above it. The estimate must never decide a tie; the exact path
// rounds it to even.
TEST(FixedPaths, EstimateDeclinesEveryTieAndExactPathRoundsItToEven) {
  std::mt19937_64 rng{5};
  for (int binade = 0; binade < 50; ++binade) {
    for (int n = 0; n < 40; ++n) {
      const std::uint64_t low = std::uint64_t{1} << binade;
      const std::uint64_t j =
          ((low + (rng() & (low - 1))) & ~std::uint64_t{3}) | (n % 2 == 1 ? 3 : 1);
      const double x = static_cast<double>(j) / 128;
      if (x >= paths::exact_limit) continue;
      SCOPED_TRACE(testing::Message() << "j = " << j);
      const std::uint64_t below_tie = j * 15625 / 2;  // the integer just below the tie
      const std::uint64_t expected = j % 4 == 1 ? below_tie : below_tie + 1;
      for (const double signed_x : {x, -x}) {
        EXPECT_FALSE(paths::micro_units_estimated(signed_x).has_value());
        EXPECT_EQ(paths::micro_units_exact(signed_x), expected);
      }
      // The doubles beside a tie lie just above and below it: they round away from each
      // other, whichever path takes them.
      const double above = std::nextafter(x, 1e300);
      const double below = std::nextafter(x, 0.0);
      for (const double y : {above, below}) {
        const std::uint64_t units = fixed_cases::printf_micro_units(y);
        EXPECT_EQ(paths::micro_units_exact(y), units);
        const auto estimated = paths::micro_units_estimated(y);
        EXPECT_EQ(estimated.value_or(units), units);
      }
      if (x < 0x1p31) {  // where an ulp times 10^6 is below a half
        EXPECT_EQ(paths::micro_units_exact(above), below_tie + 1);
        EXPECT_EQ(paths::micro_units_exact(below), below_tie);
      }
    }
  }
}

// The fast path must really carry the report: it answers nearly all values of the size and
// precision that measurements give, and what it answers is the exact value.
TEST(FixedPaths, EstimateAnswersTheValuesAReportShows) {
  std::mt19937_64 rng{9};
  std::uniform_real_distribution<double> log_magnitude{-4, 4};
  int answered = 0;
  constexpr int count = 100'000;
  for (int n = 0; n < count; ++n) {
    const double x = std::pow(10.0, log_magnitude(rng));
    const auto estimated = paths::micro_units_estimated(x);
    if (!estimated) continue;
    ++answered;
    ASSERT_EQ(*estimated, paths::micro_units_exact(x)) << std::hexfloat << x;
  }
  // It declines only where the product is a half-integer, which a random value's product
  // (below 10^10, with at least 19 fraction bits) is with a chance of 2^-19 at most.
  EXPECT_GE(answered, count - 10);
}

// Between the estimate's limit and 9e12 only the exact path answers, and it is exact.
TEST(FixedPaths, ExactPathAloneCoversLargeValues) {
  std::mt19937_64 rng{13};
  std::uniform_real_distribution<double> magnitude{paths::estimate_limit / 1e6, paths::exact_limit};
  for (int n = 0; n < 20'000; ++n) {
    const double x = magnitude(rng);
    EXPECT_FALSE(paths::micro_units_estimated(x).has_value()) << std::hexfloat << x;
    EXPECT_EQ(paths::micro_units_exact(x), fixed_cases::printf_micro_units(x))
        << std::hexfloat << x;
  }
  EXPECT_FALSE(paths::micro_units_exact(paths::exact_limit).has_value());
  EXPECT_FALSE(paths::micro_units_exact(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(paths::micro_units_estimated(std::numeric_limits<double>::quiet_NaN()).has_value());
}

}  // namespace
