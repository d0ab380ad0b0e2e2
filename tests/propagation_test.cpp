// First-order propagation of error sources: the worked example's budget, sensitivities
// against numerical derivatives of the value formulas, shares, sources that move two
// readings, and the root-sum-square at the ends of the range.
#include "arithmetic/propagation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "arithmetic/sources.hpp"

namespace {

using arithmetic::Derived;
using arithmetic::first_derived;
using arithmetic::Key;
using arithmetic::Readings;
using arithmetic::Source;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The worked example, typed as 2, 4, 3, 2 on the default bench.
constexpr Readings example{3, 0.5, 4.5, 0.4};

[[nodiscard]] std::size_t derived_index(Key k) {
  return static_cast<std::size_t>(k) - first_derived;
}

TEST(Propagation, WorkedExampleBudget) {
  const std::vector<Source> sources = arithmetic::error_sources({});
  const Derived d = arithmetic::derive(example, sources);
  const arithmetic::Budget b = arithmetic::uncertainty_budget(example, d, sources);
  ASSERT_EQ(b.sources, 4U);
  // Sensitivities by hand: dR/dU2 = 1/I1, dR/dI1 = -U2/I1^2, dra/dU1 = -1/I1,
  // dra/dI1 = -(U2 - U1)/I1^2, drv/dU2 = 1/(I1 - I2), drv/dI1 = -U2/(I1 - I2)^2 = -drv/dI2.
  struct Case {
    const char* note;
    Key q;
    std::size_t source;  // U1, I1, U2, I2
    double c;
  };
  const std::array<Case, 12> cases{{
      {"R on U1: does not depend", Key::R, 0, 0},
      {"R on I1", Key::R, 1, -18},
      {"R on U2", Key::R, 2, 2},
      {"R on I2: does not depend", Key::R, 3, 0},
      {"ra on U1", Key::ra, 0, -2},
      {"ra on I1", Key::ra, 1, -6},
      {"ra on U2", Key::ra, 2, 2},
      {"ra on I2: does not depend", Key::ra, 3, 0},
      {"rv on U1: does not depend", Key::rv, 0, 0},
      {"rv on I1", Key::rv, 1, -450},
      {"rv on U2", Key::rv, 2, 10},
      {"rv on I2", Key::rv, 3, 450},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const arithmetic::Term& t = b.terms.at(derived_index(c.q)).at(c.source);
    EXPECT_NEAR(t.c, c.c, 1e-12 * std::abs(c.c));
    EXPECT_NEAR(t.contribution, std::abs(c.c) * sources.at(c.source).u, 1e-12 * std::abs(c.c));
  }
  // u(R)^2 = 3.0^2 + 0.9^2 = 9.81.
  const auto& R = b.terms.at(derived_index(Key::R));
  EXPECT_NEAR(*R.at(2).share, 9 / 9.81, 1e-12);
  EXPECT_NEAR(*R.at(1).share, 0.81 / 9.81, 1e-12);
  EXPECT_NEAR(d[Key::R].u, std::sqrt(9.81), 1e-12 * 3.2);
}

// Cycles for the properties below, some at the edges: a zero divisor, a zero uncertainty.
struct Cycle {
  const char* note;
  Readings x;
  arithmetic::Instruments bench;
};
const std::array<Cycle, 7> cycles{{
    {"the worked example", example, {}},
    {"the second example", {30, 1, 45, 0.5}, {}},
    {"fine meters", {12.5, 0.731, 17.25, 0.402}, {0.25, 0.01, 0, 0.072, 0.0029}},
    {"no voltage uncertainty", {10, 0.5, 15, 0.4}, {0.5, 0.01, 0, 0, 0.01}},
    {"no uncertainty at all", {10, 0.5, 15, 0.4}, {0.5, 0.01, 0, 0, 0}},
    {"U1 = 0: dU/U divides by zero", {0, 0.5, 4.5, 0.4}, {}},
    {"equal currents: rv divides by zero", {3, 0.5, 4.5, 0.5}, {}},
}};

// The sensitivity to a source is the derivative of the value formula along the source's
// effect on the readings: checked by central differences of the formula alone.
TEST(Propagation, SensitivitiesAreDerivativesOfTheValueFormulas) {
  for (const Cycle& c : cycles) {
    SCOPED_TRACE(c.note);
    const std::vector<Source> sources = arithmetic::error_sources(c.bench);
    const Derived d = arithmetic::derive(c.x, sources);
    const arithmetic::Budget b = arithmetic::uncertainty_budget(c.x, d, sources);
    for (std::size_t n = 0; n < arithmetic::derived_count; ++n) {
      const arithmetic::Quantity& q = arithmetic::quantities.at(first_derived + n);
      if (!std::isfinite(d.estimates.at(first_derived + n).value)) continue;
      SCOPED_TRACE(q.key);
      for (std::size_t s = 0; s < sources.size(); ++s) {
        const std::array<double, 4> a = sources[s].effect(c.x);
        const double h = 1e-6;
        Readings up = c.x;
        Readings down = c.x;
        for (std::size_t r = 0; r < 4; ++r) {
          up.*arithmetic::reading_fields.at(r) += h * a.at(r);
          down.*arithmetic::reading_fields.at(r) -= h * a.at(r);
        }
        const double slope = (q.value(up) - q.value(down)) / (2 * h);
        EXPECT_NEAR(b.terms.at(n).at(s).c, slope, 1e-6 * std::max(1.0, std::abs(slope)))
            << sources[s].key;
      }
    }
  }
}

TEST(Propagation, SharesSumToOneWhereTheyExist) {
  for (const Cycle& c : cycles) {
    SCOPED_TRACE(c.note);
    const std::vector<Source> sources = arithmetic::error_sources(c.bench);
    const Derived d = arithmetic::derive(c.x, sources);
    const arithmetic::Budget b = arithmetic::uncertainty_budget(c.x, d, sources);
    for (std::size_t n = 0; n < arithmetic::derived_count; ++n) {
      const arithmetic::Estimate& e = d.estimates.at(first_derived + n);
      SCOPED_TRACE(arithmetic::quantities.at(first_derived + n).key);
      const auto& terms = b.terms.at(n);
      const bool has_shares = std::isfinite(e.value) && std::isfinite(e.u) && e.u > 0;
      double total = 0;
      for (std::size_t s = 0; s < b.sources; ++s) {
        EXPECT_EQ(terms.at(s).share.has_value(), has_shares) << sources[s].key;
        total += terms.at(s).share.value_or(0);
      }
      if (has_shares) {
        EXPECT_NEAR(total, 1, 1e-12);
      }
    }
  }
}

// A source that moves both voltages by the same amount (a shared offset) or each in
// proportion to itself (a gain), against the first-order result with the covariance of
// the two voltages written out: u^2 = sum c_r c_t cov(x_r, x_t) (JCGM 100, 5.2.2).
TEST(Propagation, SourcesThatMoveTwoReadingsCorrelateThem) {
  const Readings x{12, 0.8, 18, 0.5};
  const double uo = 0.7;   // the shared offset, volts
  const double ug = 0.02;  // the gain, a fraction
  const Source offset{"voltmeter offset", "U_offset", uo, {}, {1, 0, 1, 0}, {}};
  const Source gain{"voltmeter gain", "U_gain", ug, {}, {}, {1, 0, 1, 0}};
  struct Case {
    const char* note;
    Source source;
    std::array<double, 2> slope;  // how far U1 and U2 move per unit of the source
  };
  const std::array<Case, 2> cases{{{"offset", offset, {1, 1}}, {"gain", gain, {x.U1, x.U2}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const std::array<Source, 1> sources{c.source};
    const Derived d = arithmetic::derive(x, sources);
    // cov(U1, U2) = a1 a2 u^2, var(U_r) = a_r^2 u^2; partials by hand.
    const double u2 = c.source.u * c.source.u;
    const double v1 = c.slope[0] * c.slope[0] * u2;
    const double v2 = c.slope[1] * c.slope[1] * u2;
    const double cov = c.slope[0] * c.slope[1] * u2;
    const auto first_order = [&](double c1, double c2) {
      return std::sqrt(std::max(0.0, c1 * c1 * v1 + c2 * c2 * v2 + 2 * c1 * c2 * cov));
    };
    const double du = first_order(-x.U2 / (x.U1 * x.U1), 1 / x.U1);
    const double dra = first_order(-1 / x.I1, 1 / x.I1);
    const double dR = first_order(0, 1 / x.I1);
    EXPECT_NEAR(d[Key::u].u, du, 1e-12 * std::max(du, 1e-3));
    EXPECT_NEAR(d[Key::ra].u, dra, 1e-12 * std::max(dra, 1.0));
    EXPECT_NEAR(d[Key::R].u, dR, 1e-12 * dR);
    EXPECT_NEAR(d[Key::U1].u, std::abs(c.slope[0]) * c.source.u, 1e-15);
  }
  // A shared offset leaves ra exactly, and a gain leaves dU/U exactly, its terms
  // cancelling to within their rounding.
  EXPECT_EQ(arithmetic::derive(x, std::array{offset})[Key::ra].u, 0);
  EXPECT_EQ(arithmetic::derive(x, std::array{gain})[Key::u].u, 0);
}

// A sum of several terms is 0 where it is within 8 epsilon of the sum of their magnitudes,
// as rounding can leave terms that cancel; a larger sum, one that is not finite, and a
// single term are kept.
TEST(Propagation, TermsThatCancelToRoundingGiveZero) {
  constexpr double eps = std::numeric_limits<double>::epsilon();
  struct Case {
    const char* note;
    double total, magnitude, expected;
  };
  const std::array<Case, 7> cases{{
      {"exactly 0", 0, 2, 0},
      {"one unit of rounding in 1", eps, 2, 0},
      {"at the limit", -16 * eps, 2, 0},
      {"beyond the limit: a sensitivity", 17 * eps, 2, 17 * eps},
      {"small terms that do not cancel", 1e-300, 1e-300, 1e-300},
      {"an infinite sum", inf, inf, inf},
      {"a sum of opposite infinities", nan, inf, nan},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const double r = arithmetic::cancelled(c.total, c.magnitude);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r));
    } else {
      EXPECT_EQ(r, c.expected);
    }
  }
  // change() applies it to several terms only: one term is what it is, however small.
  const arithmetic::Partials p{arithmetic::over(1, 3), arithmetic::none, arithmetic::over(-1, 3),
                               arithmetic::none};
  EXPECT_EQ(arithmetic::change(p, {1e-310, 0, 0, 0}), 1e-310 / 3);
  EXPECT_EQ(arithmetic::change(p, {0.1, 0, 0.1 * (1 + eps), 0}), 0);
  EXPECT_NE(arithmetic::change(p, {0.1, 0, 0.1 * (1 + 1e-12), 0}), 0);
}

TEST(Propagation, RootSumSquareKeepsItsRange) {
  struct Case {
    const char* note;
    std::vector<double> terms;
    double expected;
  };
  const std::array<Case, 7> cases{{
      {"as written", {3, 4}, 5},
      {"no terms", {}, 0},
      {"a single term is its magnitude", {-1.5}, 1.5},
      {"a square that overflows", {1e200}, 1e200},
      {"squares that underflow", {3e-170, 4e-170}, 5e-170},
      {"an infinite term", {1, inf}, inf},
      {"a NaN term", {1, nan}, nan},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const double r = arithmetic::root_sum_square(c.terms);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r)) << r;
    } else if (std::isinf(c.expected)) {
      EXPECT_EQ(r, c.expected);
    } else {
      EXPECT_NEAR(r, c.expected, 1e-15 * c.expected);
    }
  }
}

}  // namespace

namespace {

// The prepared propagation of a run gives derive()'s doubles bit for bit, on its fast path
// (one reading per source) and where it hands over: a zero uncertainty, squares out of range,
// zero divisors, and sources that move two readings.
TEST(Propagation, PreparedForARunGivesTheSameBits) {
  using arithmetic::Distribution;
  const Source offset{"voltmeter offset", "U_offset", 0.7, {}, {1, 0, 1, 0}, {}, true};
  const Source gain{"ammeter gain", "I_gain", 0.01, {}, {}, {0, 1, 0, 1}, true};
  const Source own_gain{"U' gain", "U1_gain", 0.02, Distribution::uniform, {}, {1, 0, 0, 0}};
  std::vector<std::vector<Source>> benches{
      arithmetic::error_sources({}),
      arithmetic::error_sources({0.5, 0.01, 0, 0.072, 0}),
      arithmetic::error_sources({1.5, 0.05, 6, 1e-170, 1e200}),
      arithmetic::error_sources({}),
      arithmetic::error_sources({}),
  };
  benches[3].push_back(offset);
  benches[3].push_back(gain);
  benches[4].push_back(own_gain);
  const std::array<Readings, 6> readings{{
      example,
      {30, 1, 45, 0.5},
      {0, 0.5, 4.5, 0.4},  // U1 = 0
      {3, 0.5, 0, 0.5},    // U2 = 0 and equal currents
      {1e-300, 0.3, 2e-300, 0.2},
      {1e300, 0.3, 1e301, 1e-300},
  }};
  const auto bits = [](const Derived& d) {
    std::vector<std::uint64_t> all;
    for (const arithmetic::Estimate& e : d.estimates) {
      all.push_back(std::bit_cast<std::uint64_t>(e.value));
      all.push_back(std::bit_cast<std::uint64_t>(e.u));
    }
    return all;
  };
  for (std::size_t b = 0; b < benches.size(); ++b) {
    const arithmetic::Propagation prepared{benches[b]};
    for (const Readings& x : readings) {
      SCOPED_TRACE(testing::Message() << "bench " << b << ", U1 " << x.U1 << ", I2 " << x.I2);
      EXPECT_EQ(bits(prepared.derive(x)), bits(arithmetic::derive(x, benches[b])));
    }
  }
}

}  // namespace
