// The chi-squared tail and Student's t quantile against closed forms and values worked out
// to 40 digits with mpmath, and what they give for arguments they cannot take.
#include "arithmetic/distributions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using arithmetic::chi_squared_tail;
using arithmetic::students_t_quantile;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Distributions, StudentsTQuantileOfTheMonteCarloFactor) {
  // The 99.95 % quantile for the degrees of freedom the check meets, from mpmath: the root
  // of 1 - I(nu/(nu + t^2); nu/2, 1/2)/2 = p, I the regularised incomplete beta function,
  // for p the double nearest 0.9995 (0.99950000000000005507...; near p = 1 the quantile
  // is sensitive to the last bits of 1 - p).
  // For 1, 2 and 4 degrees the closed forms tan(pi (p - 1/2)), (2p - 1)/sqrt(2p(1 - p)) and
  // 2 sqrt(cos(acos(sqrt(a))/3)/sqrt(a) - 1), a = 4p(1 - p), agree; for 2^62 degrees the
  // normal quantile sqrt(2) erfinv(2p - 1) does, to far below a double's precision. Boost
  // finds the quantile by iteration in double precision, to within 1e-14 of its value.
  struct Case {
    std::uint64_t dof;
    double expected;
  };
  const std::array<Case, 6> cases{{
      {1, 636.61924876878972983},
      {2, 31.599054576445363413},
      {4, 8.6103015813795227571},
      {10, 4.5868938587027077385},
      {1000, 3.3002826484239441558},
      {std::uint64_t{1} << 62U, 3.2905267314919257787},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dof);
    EXPECT_NEAR(students_t_quantile(0.9995, c.dof), c.expected, 1e-14 * c.expected);
  }
}

TEST(Distributions, StudentsTQuantileIsInfiniteWhereItCannotBeGiven) {
  // Each row: why, then p and the degrees of freedom. Infinity, never an exception: the
  // factor that lets no early verdict be taken.
  struct Case {
    const char* note;
    double p;
    std::uint64_t dof;
  };
  const std::array<Case, 7> cases{{
      {"no degree of freedom", 0.9995, 0},
      {"p = 1, whose quantile is infinite", 1, 10},
      {"p = 0, whose quantile is minus infinity", 0, 10},
      {"p above 1", 1.5, 10},
      {"p far above 1", 1e300, 10},
      {"p below 0", -0.5, 10},
      {"p not a number", nan, 10},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(students_t_quantile(c.p, c.dof), inf);
  }
}

TEST(Distributions, ChiSquaredTailAgainstClosedForms) {
  // P(X >= x) is erfc(sqrt(x/2)) for one degree, exp(-x/2) for two and exp(-x/2) (1 + x/2)
  // for four.
  for (const double x : {0.0, 0.5, 2.0, 7.5, 40.0}) {
    SCOPED_TRACE(x);
    const double two = std::exp(-x / 2);
    EXPECT_NEAR(chi_squared_tail(x, 1), std::erfc(std::sqrt(x / 2)), 1e-14);
    EXPECT_NEAR(chi_squared_tail(x, 2), two, 1e-15 * two + 1e-300);
    EXPECT_NEAR(chi_squared_tail(x, 4), two * (1 + x / 2), 1e-14 * two * (1 + x / 2) + 1e-300);
  }
}

TEST(Distributions, ChiSquaredTailIsNaNForWhatItCannotTake) {
  EXPECT_TRUE(std::isnan(chi_squared_tail(1, 0))) << "no degree of freedom";
  EXPECT_TRUE(std::isnan(chi_squared_tail(-1, 2))) << "a negative chi2";
  EXPECT_TRUE(std::isnan(chi_squared_tail(nan, 2))) << "chi2 not a number";
  EXPECT_TRUE(std::isnan(chi_squared_tail(inf, 2))) << "an infinite chi2";
}

}  // namespace
