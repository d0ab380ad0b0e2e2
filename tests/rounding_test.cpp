// Rounding to the uncertainty: every expected text is worked out by hand from the rule,
// with the exact decimal value of each double where a tie or near-tie decides.
#include "numbers/rounding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/rounding_reference.hpp"

namespace {

std::string rounded(double value, double uncertainty) {
  std::array<char, numbers::rounded_max> text{};
  return {text.data(), numbers::format_rounded(value, uncertainty, text.data())};
}

std::string significant(double x, int digits) {
  std::array<char, numbers::shortest_max> text{};
  return {text.data(), numbers::format_significant(x, digits, text.data())};
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Case {
  const char* note;
  double value;
  double uncertainty;
  const char* expected;
};

TEST(Rounding, ValueToItsUncertainty) {
  const std::vector<Case> cases{
      {"two digits of the uncertainty, the value to the same place", 9, 3.132091952673165,
       "9.0 +/- 3.1"},
      {"place 1: no decimal point", 45.00000000000001, 35.17811819867574, "45 +/- 35"},
      {"coarser than 1: 678 -> 680, 12345 a tie at 10 -> 12340", 12345, 678, "12340 +/- 680"},
      {"9.96 carries to 10.0; two digits kept, the place moves to 1", 123.456, 9.96, "123 +/- 10"},
      {"0.996 carries to 1.00; 1.0 at place 0.1, where 2.25 ties to 2.2", 2.25, 0.996,
       "2.2 +/- 1.0"},
      {"0.125 is exact: a tie at 0.01 goes to the even 0.12", 0.125, 0.13, "0.12 +/- 0.13"},
      {"0.375 is exact: a tie at 0.01 goes to the even 0.38", 0.375, 0.13, "0.38 +/- 0.13"},
      {"a tie in the uncertainty: 0.125 -> 0.12", 1, 0.125, "1.00 +/- 0.12"},
      {"2.5 at place 1 goes to 2, 3.5 to 4", 2.5, 15, "2 +/- 15"},
      {"3.5 at place 1 goes to 4", 3.5, 15, "4 +/- 15"},
      {"0.135 is 0.13500000000000000888...: above the tie", 0.135, 0.13, "0.14 +/- 0.13"},
      {"0.145 is 0.14499999999999999000...: below the tie", 0.145, 0.13, "0.14 +/- 0.13"},
      {"2.675 is 2.67499999999999982236...: down", 2.675, 0.13, "2.67 +/- 0.13"},
      {"a value that rounds to 0 has no sign", -0.004, 0.13, "0.00 +/- 0.13"},
      {"-0.005 is -0.00500000000000000010...: rounds away from 0", -0.005, 0.13, "-0.01 +/- 0.13"},
      {"negative zero", -0.0, 1.5, "0.0 +/- 1.5"},
      {"a negative value", -3, 1.5, "-3.0 +/- 1.5"},
      {"a negative value at place 1", -45.00000000000001, 35.17811819867574, "-45 +/- 35"},
      {"the uncertainty larger than the value", 3, 4.253234063627348, "3.0 +/- 4.3"},
      {"a negative uncertainty counts by its magnitude", 9, -3.132091952673165, "9.0 +/- 3.1"},
      {"place 1e-6 is still written in fixed point", 1.23e-5, 4.5e-5, "0.000012 +/- 0.000045"},
      {"below 1e6 in fixed point", 999999.4, 0.5, "999999.40 +/- 0.50"},
      {"the exponent form: uncertainty 1e6 or more", 1.23e7, 4.5e6, "(1.23 +/- 0.45)e+07"},
      {"the exponent form: value 1e6 or more; 1234.5e4 ties to 1234e4", 1.2345e7, 4.5e5,
       "(1.234 +/- 0.045)e+07"},
      {"the exponent form: the uncertainty larger than the value", 3e5, 4.5e6, "(3 +/- 45)e+05"},
      {"the exponent form: a value rounding to 0 takes the uncertainty's exponent", 1e4, 4.5e6,
       "(0.0 +/- 4.5)e+06"},
      {"the exponent form: a negative value", -1.23e7, 4.5e6, "(-1.23 +/- 0.45)e+07"},
      {"999999.96 rounds up to 1000000.0, which needs the exponent", 999999.96, 5,
       "(1.0000000 +/- 0.0000050)e+06"},
      {"the exponent form at the small end: place 1e-9", 1.5e-7, 2.3e-8, "(1.50 +/- 0.23)e-07"},
      {"a three-digit exponent", 1.5e-200, 2.3e-201, "(1.50 +/- 0.23)e-200"},
      {"2^70 = 1180591620717411303424 shows 17 digits; u keeps its two", 0x1p70, 1,
       "(1.1805916207174113 +/- 0.0000000000000000000010)e+21"},
      {"u = 0: the value in shortest round-trip form", 0.1, 0, "0.1 +/- 0"},
      {"u = 0: all the digits the double needs", 45.00000000000001, 0, "45.00000000000001 +/- 0"},
      {"u = 0: shortest form may be an exponent", 1e22, 0, "1e+22 +/- 0"},
      {"an infinite value", inf, 1, "inf +/- 1"},
      {"a negative infinite value", -inf, 0.05, "-inf +/- 0.05"},
      {"an infinite uncertainty", 3, inf, "3 +/- inf"},
      {"a NaN uncertainty; the value in shortest form", 0.1, nan, "0.1 +/- nan"},
      {"NaN of either sign has no sign", -nan, nan, "nan +/- nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(rounded(c.value, c.uncertainty), c.expected);
  }
}

TEST(Rounding, LongestTextFitsTheBuffer) {
  // The smallest uncertainty beside the largest value needs the most decimals.
  const std::string text = rounded(-1.7976931348623157e308, 5e-324);
  EXPECT_LE(text.size(), numbers::rounded_max);
  EXPECT_TRUE(text.starts_with("(-1.7976931348623157 +/- 0.000")) << text;
  EXPECT_TRUE(text.ends_with("0049)e+308")) << text;  // 4.9406...e-324 to two digits
}

TEST(Rounding, SignificantDigits) {
  struct Row {
    const char* note;
    double x;
    int digits;
    const char* expected;
  };
  const std::vector<Row> rows{
      {"trailing zeros are kept", 0.5, 2, "0.50"},
      {"0.99660000000000004139 to two digits carries to 1.0", 0.9966, 2, "1.0"},
      {"9.99600000000000044 to three digits carries to 10.0", 9.996, 3, "10.0"},
      {"three digits of a small figure", 0.0712, 3, "0.0712"},
      {"never coarser than the units: 1235.5 ties to 1236", 1235.5, 2, "1236"},
      {"999.96 carries to 1000", 999.96, 2, "1000"},
      {"a tiny p-value in exponent form", 3.2e-9, 2, "3.2e-09"},
      {"a large figure in exponent form", 2.5e7, 3, "2.50e+07"},
      {"zero", 0, 3, "0"},
      {"infinity", inf, 3, "inf"},
      {"NaN", nan, 3, "nan"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.note);
    EXPECT_EQ(significant(r.x, r.digits), r.expected);
  }
}

// In exponent form, at and above 1e6 and below 1e-6, a figure to n digits is exactly what
// printf("%.*e", n - 1) writes: glibc rounds the exact value with ties to even. The
// magnitudes run from the smallest subnormal to the largest double, so that both ways of
// rounding meet printf: integer arithmetic where 128 bits hold the numbers, the full
// decimal expansion elsewhere. Exact ties (an odd number times 5 * 10^n, rounded just
// above its last digit) and their neighbours are among them.
TEST(Rounding, SignificantDigitsInExponentFormMatchPrintf) {
  std::mt19937_64 rng{17};
  std::vector<std::pair<double, int>> cases;
  for (int n = 0; n < 40'000; ++n) {
    const double mantissa = 1 + static_cast<double>(rng() >> 12) * 0x1p-52;
    int exponent = -1074 + static_cast<int>(rng() % 2098);
    if (exponent > -20 && exponent < 20) exponent += 40;  // 2^20 > 1e6, 2^-20 < 1e-6
    cases.emplace_back(std::ldexp(mantissa, exponent), 1 + static_cast<int>(rng() % 17));
  }
  for (int power = 6; power < 22; ++power) {
    for (std::uint64_t odd = 1; odd < 2000; odd += 2) {
      const double tie = static_cast<double>(odd * 5) * std::pow(10.0, power);
      const int digits = static_cast<int>(std::to_string(odd).size());
      if (static_cast<double>(odd * 5) * std::pow(5.0, power) >= 0x1p53) continue;
      for (const double x : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, inf)}) {
        cases.emplace_back(x, digits);
      }
    }
  }
  int failures = 0;
  for (const auto& [x, digits] : cases) {
    for (const double signed_x : {x, -x}) {
      std::array<char, 64> expected{};
      std::snprintf(expected.data(), expected.size(), "%.*e", digits - 1, signed_x);
      if (significant(signed_x, digits) != expected.data() && ++failures <= 10) {
        ADD_FAILURE() << std::hexfloat << signed_x << " to " << digits << ": "
                      << significant(signed_x, digits) << " != " << expected.data();
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The reference itself, on hand-worked cases, so that a fault in it cannot hide one in the
// formatter.
TEST(Rounding, ReferenceWorksByHand) {
  const std::vector<Case> cases{
      {"a tie to even at 0.01", 0.125, 0.13, "0.12 +/- 0.13"},
      {"0.135 lies above the tie", 0.135, 0.13, "0.14 +/- 0.13"},
      {"a carry of the uncertainty", 123.456, 9.96, "123 +/- 10"},
      {"the exponent form", 1.2345e7, 4.5e5, "(1.234 +/- 0.045)e+07"},
      {"17 digits of 2^70", 0x1p70, 1, "(1.1805916207174113 +/- 0.0000000000000000000010)e+21"},
      {"a three-digit exponent", 1.5e-200, 2.3e-201, "(1.50 +/- 0.23)e-200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(reference::rounded(c.value, c.uncertainty), c.expected);
  }
  EXPECT_EQ(reference::significant(9.996, 3), "10.0");
  EXPECT_EQ(reference::significant(3.2e-9, 2), "3.2e-09");
}

using Pairs = std::vector<std::pair<double, double>>;

// 10^x for x uniform in [low, high).
double log_uniform(std::mt19937_64& rng, double low, double high) {
  return std::pow(10.0, low + (high - low) * std::uniform_real_distribution<double>{0, 1}(rng));
}

// Random measurements and random doubles.
void add_random_pairs(std::mt19937_64& rng, Pairs& pairs) {
  const auto sign = [&] { return rng() % 2 == 0 ? 1.0 : -1.0; };
  // Measurements: the value a few hundredths to 10^20 times its uncertainty, from the
  // 17-digit limit down to a value that rounds to 0; uncertainties from 1e-25 to 1e25 span
  // both ends of the table (1e-22 to 1e22) and of the 128-bit shortcut (2^-127, places to
  // 1e-19).
  for (int n = 0; n < 20'000; ++n) {
    const double u = log_uniform(rng, -25, 25);
    pairs.emplace_back(sign() * u * log_uniform(rng, -3, 20), u);
  }
  // The readings and results of a laboratory run.
  for (int n = 0; n < 8'000; ++n) {
    const double u = log_uniform(rng, -6, 3);
    pairs.emplace_back(sign() * u * log_uniform(rng, 0, 4), u);
  }
  // Any two finite doubles.
  const auto any_double = [&] {
    double x = 0;
    do {
      x = std::bit_cast<double>(rng());
    } while (!std::isfinite(x) || x == 0);
    return x;
  };
  for (int n = 0; n < 1'500; ++n) pairs.emplace_back(any_double(), any_double());
}

// Exact ties, of the value and of the uncertainty, and the doubles beside them.
void add_ties(std::mt19937_64& rng, Pairs& pairs) {
  // Exact ties: odd / 2^t has t decimals, the last a 5, and the uncertainty puts the place
  // just above it; with the neighbouring doubles on either side.
  for (int t = 1; t <= 12; ++t) {
    for (std::uint64_t odd = 1; odd < 4000; odd += 2 + 2 * (rng() % 40)) {
      const double tie = std::ldexp(static_cast<double>(odd), -t);
      const double u = 2.3 * std::pow(10.0, 2 - t);  // place 10^(1 - t)
      for (const double x : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, inf)}) {
        pairs.emplace_back(x, u);
        pairs.emplace_back(-x, u);
        pairs.emplace_back(1, x);  // the uncertainty's own tie, at its second digit or below
      }
    }
  }
  // Ties of whole numbers above the units: 5, 15, ..., times powers of ten.
  for (int power = 0; power < 22; ++power) {
    for (std::uint64_t odd = 1; odd < 200; odd += 2) {
      const double tie = static_cast<double>(odd * 5) * std::pow(10.0, power);
      pairs.emplace_back(tie, 2.5 * std::pow(10.0, power + 1));
      pairs.emplace_back(tie, 12 * std::pow(10.0, power));
    }
  }
}

// Where the writing or the way of rounding changes.
void add_limits(std::mt19937_64& rng, Pairs& pairs) {
  std::uniform_real_distribution<double> unit{0, 1};
  // Carries: an uncertainty that rounds to 10, 100, ...; values that reach 1e6 and 1e-6,
  // where the exponent form begins; powers of ten and their neighbouring doubles, inside the
  // table of powers and beyond its ends.
  for (int power = -30; power <= 30; ++power) {
    const double p = std::pow(10.0, power);
    for (const double f : {9.94, 9.949999, 9.95, 9.950001, 9.96, 9.99, 9.999999}) {
      pairs.emplace_back(123.456 * p, f * p);
      pairs.emplace_back(p * unit(rng), f * p);
    }
    for (const double x : {p, std::nextafter(p, 0.0), std::nextafter(p, inf)}) {
      pairs.emplace_back(x, 0.3 * p);
      pairs.emplace_back(1, x);
      pairs.emplace_back(x, x);
      // The place 17 digits below 10^power: whether x reaches 10^power decides whether the
      // value shows 17 digits or 16.
      pairs.emplace_back(x, 3 * p * 1e-16);
    }
  }
  // The ends of the 128-bit shortcut: binary exponents around -127 (a shift of 127 bits)
  // and places around 10^-19 (the largest power of ten in 64 bits).
  for (int e = -131; e <= -120; ++e) {
    for (const double u : {26.0, 1.5, 0.05, 3e-17, 3e-18, 3e-19, 3e-20, 3e-21}) {
      const double x = std::ldexp(1 + unit(rng), e + 52);
      pairs.emplace_back(x, u);
      pairs.emplace_back(-x * std::ldexp(1.0, -52), u);
      pairs.emplace_back(u * log_uniform(rng, 0, 3), x);
    }
  }
  for (const double x : {999999.4, 999999.5, 999999.6, 999999.96, 1e6, 999949.99, 999950.0,
                         999950.01, 9.96e-6, 9.96e-7, 1e-6, 1.04e-6, 9.5e-7}) {
    for (const double u : {0.05, 0.5, 5.0, 50.0, 1e-6, 9.96e-7, 1e-7, 999950.0, 1e6}) {
      pairs.emplace_back(x, u);
      pairs.emplace_back(x * 1e-12, u * 1e-12);
    }
  }
}

// Pairs that reach every way format_rounded() rounds and writes: the 128-bit shortcuts and
// the decimal expansion, fixed point and exponent form, the table of powers of ten and the
// exact comparisons beyond it.
Pairs rounding_pairs() {
  std::mt19937_64 rng{29};
  Pairs pairs;
  add_random_pairs(rng, pairs);
  add_ties(rng, pairs);
  add_limits(rng, pairs);
  return pairs;
}

TEST(Rounding, AgreesWithTheExactDecimalValue) {
  int failures = 0;
  for (const auto& [value, uncertainty] : rounding_pairs()) {
    const std::string expected = reference::rounded(value, uncertainty);
    const std::string text = rounded(value, uncertainty);
    if (text != expected && ++failures <= 10) {
      ADD_FAILURE() << std::hexfloat << value << " +/- " << uncertainty << ": " << text
                    << " != " << expected;
    }
  }
  EXPECT_EQ(failures, 0);
}

// Figures in fixed point and in exponent form, from the smallest subnormal to the largest
// double, with ties at each number of digits.
TEST(Rounding, SignificantDigitsAgreeWithTheExactDecimalValue) {
  std::mt19937_64 rng{31};
  std::vector<std::pair<double, int>> cases;
  for (int n = 0; n < 10'000; ++n) {
    const double x = std::pow(10.0, -12 + 24 * static_cast<double>(rng() >> 11) * 0x1p-53);
    cases.emplace_back(rng() % 2 == 0 ? x : -x, 1 + static_cast<int>(rng() % 17));
  }
  for (int n = 0; n < 1'000; ++n) {
    double x = 0;
    do {
      x = std::bit_cast<double>(rng());
    } while (!std::isfinite(x) || x == 0);
    cases.emplace_back(x, 1 + static_cast<int>(rng() % 17));
  }
  for (int t = 1; t <= 10; ++t) {
    for (std::uint64_t odd = 1; odd < 2000; odd += 2) {
      const double tie = std::ldexp(static_cast<double>(odd), -t);
      const int digits = static_cast<int>(reference::exact(tie).digits.size()) - 1;
      if (digits < 1) continue;
      for (const double x : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, inf)}) {
        cases.emplace_back(x, digits);
      }
    }
  }
  int failures = 0;
  for (const auto& [x, digits] : cases) {
    const std::string expected = reference::significant(x, digits);
    if (significant(x, digits) != expected && ++failures <= 10) {
      ADD_FAILURE() << std::hexfloat << x << " to " << digits << ": " << significant(x, digits)
                    << " != " << expected;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
