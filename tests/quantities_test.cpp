// Derived quantities: worked examples, properties, zero divisors, and an independent check
// of every uncertainty formula by numerical differentiation.
#include "arithmetic/quantities.hpp"

#include <gtest/gtest.h>

#include "arithmetic/propagation.hpp"
#include "arithmetic/sources.hpp"
#include "tests/support.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string_view>

namespace {

using arithmetic::Derived;
using arithmetic::Key;
using arithmetic::Readings;

// The default bench: 1.5 V and 0.05 A per step, one step of uncertainty.
constexpr arithmetic::Instruments bench{};
constexpr double Ustep = bench.Ustep;
constexpr double Istep = bench.Istep;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using support::derive;  // the quantities with the reading sources of a bench

// The twelve derived figures, each value followed by its uncertainty, with the names they
// are printed under.
struct Field {
  const char* name;
  Key key;
  bool uncertainty;
  [[nodiscard]] double of(const Derived& d) const { return uncertainty ? d[key].u : d[key].value; }
};
constexpr std::array<Field, 12> fields{{
    {"i", Key::i, false},
    {"di", Key::i, true},
    {"u", Key::u, false},
    {"du", Key::u, true},
    {"R", Key::R, false},
    {"dR", Key::R, true},
    {"P", Key::P, false},
    {"dP", Key::P, true},
    {"ra", Key::ra, false},
    {"dra", Key::ra, true},
    {"rv", Key::rv, false},
    {"drv", Key::rv, true},
}};

// Exact match for NaN, infinities and zeros (sign included); otherwise within a few units
// in the last place.
void expect_close(double actual, double expected) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else if (std::isinf(expected) || expected == 0) {
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << actual;
  } else {
    EXPECT_NEAR(actual, expected, 4 * std::numeric_limits<double>::epsilon() * std::abs(expected));
  }
}

TEST(Quantities, WorkedExamplesGiveTheirExactValues) {
  struct Case {
    const char* note;
    Readings readings;
    std::array<double, 12> expected;  // in the order of `fields`
  };
  const double dR2 = 3 * std::sqrt(13.0) / 4;
  const std::array<Case, 2> cases{{
      {"typed as 2, 4, 3, 2",
       {3, 0.5, 4.5, 0.4},
       {0.2, std::sqrt(41.0) / 50, 0.5, std::sqrt(13.0) / 4, 9, 3 * std::sqrt(109.0) / 10, 1.0 / 9,
        std::sqrt(109.0) / 270, 3, 3 * std::sqrt(201.0) / 10, 45, 15 * std::sqrt(5.5)}},
      {"typed as 20, 14, 30, 4; dra is exactly 2.25",
       {30, 1, 45, 0.5},
       {0.5, std::sqrt(5.0) / 40, 0.5, std::sqrt(13.0) / 40, 45, dR2, 1.0 / 45, dR2 / (45 * 45), 15,
        2.25, 90, 3 * std::sqrt(19.0)}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const Derived d = derive(c.readings, bench);
    for (std::size_t n = 0; n < fields.size(); ++n) {
      SCOPED_TRACE(fields.at(n).name);
      expect_close(fields.at(n).of(d), c.expected.at(n));
    }
  }
}

TEST(Quantities, EdgeReadingsGiveTheExpectedValues) {
  struct Case {
    const char* note;
    Readings readings;
    const char* field;
    double expected;
  };
  const std::array<Case, 20> cases{{
      {"equal voltages: no rise", {3, 0.5, 3, 0.4}, "u", 0},
      {"equal voltages: still uncertain", {3, 0.5, 3, 0.4}, "du", std::sqrt(0.5)},
      {"equal voltages: no ra", {3, 0.5, 3, 0.4}, "ra", 0},
      {"equal voltages: ra uncertain from the voltages alone",
       {3, 0.5, 3, 0.4},
       "dra",
       std::sqrt(18.0)},
      {"equal currents: no drop", {3, 0.5, 4.5, 0.5}, "i", 0},
      {"equal currents: still uncertain", {3, 0.5, 4.5, 0.5}, "di", std::sqrt(0.02)},
      {"equal currents: rv divides by zero", {3, 0.5, 4.5, 0.5}, "rv", inf},
      {"equal currents: so does drv", {3, 0.5, 4.5, 0.5}, "drv", inf},
      {"equal currents and no U2: 0/0", {3, 0.5, 0, 0.5}, "rv", nan},
      {"I2 above I1: negative drop", {3, 0.4, 4.5, 0.5}, "i", -0.25},
      {"I2 above I1: positive uncertainty", {3, 0.4, 4.5, 0.5}, "di", std::sqrt(0.0400390625)},
      {"I2 above I1: negative rv", {3, 0.4, 4.5, 0.5}, "rv", -45},
      {"U1 = 0: u divides by zero", {0, 0.5, 4.5, 0.4}, "u", inf},
      {"U1 = 0: so does du", {0, 0.5, 4.5, 0.4}, "du", inf},
      {"U1 = -0: the infinity is negative", {-0.0, 0.5, 4.5, 0.4}, "u", -inf},
      {"U1 = U2 = 0: 0/0", {0, 0.5, 0, 0.4}, "u", nan},
      {"U2 = 0: P divides by zero", {3, 0.5, 0, 0.4}, "P", inf},
      {"U2 = 0: so does dP", {3, 0.5, 0, 0.4}, "dP", inf},
      {"U2 = 0: R is zero", {3, 0.5, 0, 0.4}, "R", 0},
      {"a value beyond the range of a double is infinite", {1e308, 0.3, 1e308, 0.4}, "R", inf},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const Derived d = derive(c.readings, bench);
    for (const Field& f : fields) {
      if (std::string_view{f.name} == c.field) expect_close(f.of(d), c.expected);
    }
  }
}

// Random readings in the range an operator types, away from the zero divisors.
std::array<Readings, 300> random_readings() {
  std::mt19937_64 rng{20261222};
  std::uniform_real_distribution<double> volts{0.5, 150};
  std::uniform_real_distribution<double> amperes{0.3, 5};
  std::array<Readings, 300> all{};
  for (Readings& r : all) {
    r = {volts(rng), amperes(rng), volts(rng), amperes(rng)};
    if (std::abs(r.I1 - r.I2) < 0.05) r.I2 = r.I1 + 0.5;
  }
  return all;
}

// Random benches, one per random reading: steps over six decades, an offset of either sign,
// and uncertainties from 0 to three steps, apart from the steps. The first is the default
// bench; the second has no voltage uncertainty and the third no current uncertainty.
std::array<arithmetic::Instruments, 300> random_benches() {
  std::mt19937_64 rng{20261223};
  std::uniform_real_distribution<double> decade{-3, 3};
  std::uniform_real_distribution<double> offset{-10, 10};
  std::uniform_real_distribution<double> steps{0, 3};
  std::array<arithmetic::Instruments, 300> all{};
  for (std::size_t n = 1; n < all.size(); ++n) {
    arithmetic::Instruments& b = all.at(n);
    b.Ustep = std::pow(10.0, decade(rng));
    b.Istep = std::pow(10.0, decade(rng));
    b.Izero = offset(rng);
    b.u_voltage_reading = n == 1 ? 0 : steps(rng) * b.Ustep;
    b.u_current_reading = n == 2 ? 0 : steps(rng) * b.Istep;
  }
  return all;
}

// The readings of random_readings() rescaled to a bench: the same scale positions, read
// with that bench's steps.
Readings on_bench(const Readings& r, const arithmetic::Instruments& b) {
  return {r.U1 / Ustep * b.Ustep, r.I1 / Istep * b.Istep, r.U2 / Ustep * b.Ustep,
          r.I2 / Istep * b.Istep};
}

TEST(Quantities, RAndItsReciprocalHaveTheSameRelativeUncertainty) {
  const auto benches = random_benches();
  const auto readings = random_readings();
  for (std::size_t n = 0; n < readings.size(); ++n) {
    const arithmetic::Instruments& b = benches.at(n);
    const Readings r = on_bench(readings.at(n), b);
    const Derived d = derive(r, b);
    const double expected = std::hypot(b.u_current_reading / r.I1, b.u_voltage_reading / r.U2);
    EXPECT_NEAR(d[Key::R].u / d[Key::R].value, expected, 1e-15 * expected);
    EXPECT_NEAR(d[Key::P].u / d[Key::P].value, expected, 1e-15 * expected);
  }
}

// Each uncertainty is checked against first-order propagation computed from the value
// formulas alone: central differences in each reading, scaled by its instrument's
// uncertainty, on random benches as well as random readings.
TEST(Quantities, UncertaintiesAreFirstOrderPropagation) {
  const auto benches = random_benches();
  const auto readings = random_readings();
  for (std::size_t n = 0; n < readings.size(); ++n) {
    const arithmetic::Instruments& b = benches.at(n);
    const double du = b.u_voltage_reading;
    const double di = b.u_current_reading;
    SCOPED_TRACE(testing::Message() << "bench " << n << ": Ustep " << b.Ustep << ", Istep "
                                    << b.Istep << ", du " << du << ", di " << di);
    const Readings r = on_bench(readings.at(n), b);
    const std::array<std::pair<double Readings::*, double>, 4> inputs{
        {{&Readings::U1, du}, {&Readings::I1, di}, {&Readings::U2, du}, {&Readings::I2, di}}};
    const Derived d = derive(r, b);
    for (std::size_t q = 0; q < fields.size(); q += 2) {
      double sum = 0;
      for (const auto& [reading, uncertainty] : inputs) {
        const double h = 1e-7 * (r.*reading);
        Readings up = r;
        Readings down = r;
        up.*reading += h;
        down.*reading -= h;
        const double slope =
            (fields[q].of(derive(up, b)) - fields[q].of(derive(down, b))) / (2 * h);
        sum += (slope * uncertainty) * (slope * uncertainty);
      }
      const double expected = std::sqrt(sum);
      const double actual = fields[q + 1].of(d);
      EXPECT_NEAR(actual, expected, 1e-6 * expected) << fields[q + 1].name;
    }
  }
}

// The values are the same doubles whatever the uncertainties: only the d-fields use them.
TEST(Quantities, ValuesDoNotDependOnTheUncertainties) {
  const Readings typical = random_readings().front();
  for (const arithmetic::Instruments& b : random_benches()) {
    const Readings r = on_bench(typical, b);
    const Derived with = derive(r, b);
    const Derived without = derive(r, {b.Ustep, b.Istep, b.Izero, 0, 0});
    for (std::size_t q = 0; q < fields.size(); q += 2) {
      SCOPED_TRACE(fields[q].name);
      EXPECT_EQ(fields[q].of(with), fields[q].of(without));
      EXPECT_EQ(fields[q + 1].of(without), 0);
    }
  }
}

TEST(Quantities, ConversionsScaleTheTypedReading) {
  EXPECT_EQ(arithmetic::voltage(2, bench), 3.0);
  EXPECT_EQ(arithmetic::current(4, bench), 0.5);
  // 0.05 * 6 in doubles is one unit in the last place above the double nearest 0.3.
  EXPECT_EQ(arithmetic::current(0, bench), std::nextafter(0.3, 1.0));
  EXPECT_EQ(arithmetic::current(-0.0, bench), arithmetic::current(0, bench));
  EXPECT_TRUE(std::signbit(arithmetic::voltage(-0.0, bench)));
}

TEST(Quantities, ConversionsUseTheBenchInForce) {
  struct Case {
    const char* note;
    arithmetic::Instruments bench;
    double n;
    double volts;
    double amperes;
  };
  // Steps and readings chosen so that every product and sum is exact in doubles.
  const std::array<Case, 4> cases{{
      {"half-volt steps, no offset", {0.5, 0.25, 0, 0.5, 0.25}, 20, 10, 5},
      {"a negative offset", {2, 0.125, -2.5, 2, 0.125}, 10.5, 21, 1},
      {"a typed -0 with no offset stays -0", {1, 1, 0, 1, 1}, -0.0, -0.0, 0},
      {"uncertainties do not enter the conversion", {4, 0.5, 6, 0, 100}, 3, 12, 4.5},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    expect_close(arithmetic::voltage(c.n, c.bench), c.volts);
    expect_close(arithmetic::current(c.n, c.bench), c.amperes);
  }
  // The sum is formed first: 0.7 + 0.1 rounds to the double nearest 0.8, and 0.1 times that
  // to the double nearest 0.08; the products summed, 0.1 * 0.7 + 0.1 * 0.1, would give one
  // unit in the last place below it.
  const arithmetic::Instruments tenths{1, 0.1, 0.1, 1, 0.1};
  EXPECT_EQ(arithmetic::current(0.7, tenths), 0.08);
  EXPECT_EQ(0.1 * 0.7 + 0.1 * 0.1, std::nextafter(0.08, 0.0));
}

}  // namespace
