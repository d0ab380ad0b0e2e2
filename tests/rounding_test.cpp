// Rounding to the uncertainty: every expected text is worked out by hand from the rule,
// with the exact decimal value of each double where a tie or near-tie decides.
#include "formats/rounding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string rounded(double value, double uncertainty) {
  std::array<char, formats::rounded_max> text{};
  return {text.data(), formats::format_rounded(value, uncertainty, text.data())};
}

std::string significant(double x, int digits) {
  std::array<char, formats::shortest_max> text{};
  return {text.data(), formats::format_significant(x, digits, text.data())};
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
  EXPECT_LE(text.size(), formats::rounded_max);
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

}  // namespace
