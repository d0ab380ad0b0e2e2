// The bench's error sources: what each meter option makes of them (names, keys, standard
// uncertainties, distributions, sharing), and every quantity's uncertainty on benches of
// shared and per-reading errors against the first-order formula with the covariances of the
// readings written out.
#include "arithmetic/sources.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "arithmetic/propagation.hpp"

namespace {

using arithmetic::DataSheet;
using arithmetic::Distribution;
using arithmetic::Instruments;
using arithmetic::Key;
using arithmetic::Meter;
using arithmetic::Readings;
using arithmetic::Source;

const double sqrt3 = std::sqrt(3.0);

// The worked example, typed as 2, 4, 3, 2 on the default bench, and a cycle of fine meters.
constexpr Readings worked{3, 0.5, 4.5, 0.4};
constexpr Readings fine{12.5, 0.731, 17.25, 0.402};

// A meter with its own errors replaced by a data sheet, as --voltmeter or --ammeter without
// --du or --di makes it.
Meter sheet_only(const DataSheet& sheet) {
  return {.own_error = false, .u_offset = {}, .u_gain = {}, .sheet = sheet};
}

// What one source is expected to be.
struct Expected {
  std::string name, key;
  double u;
  Distribution distribution;
  bool shared;
  std::array<double, 4> offset, gain;
};

void expect_sources(const std::vector<Source>& actual, const std::vector<Expected>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t s = 0; s < actual.size(); ++s) {
    const Source& a = actual[s];
    const Expected& e = expected[s];
    SCOPED_TRACE(e.key);
    EXPECT_EQ(a.name, e.name);
    EXPECT_EQ(a.key, e.key);
    EXPECT_NEAR(a.u, e.u, 1e-15 * e.u);
    EXPECT_EQ(a.distribution, e.distribution);
    EXPECT_EQ(a.shared, e.shared);
    EXPECT_EQ(a.offset, e.offset);
    EXPECT_EQ(a.gain, e.gain);
  }
}

// Each option's sources, with their standard uncertainties from the rules: a bound a gives
// a/sqrt(3) (JCGM 100 4.3.7), a resolution R gives R/(2 sqrt(3)) (JCGM 100 F.2.2.1).
TEST(Sources, EachMeterOptionMakesItsSources) {
  constexpr Distribution normal = Distribution::normal;
  constexpr Distribution uniform = Distribution::uniform;
  struct Case {
    const char* note;
    Instruments bench;
    Distribution distribution;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases{
      {"no option: the four reading sources, in the order of the readings",
       {},
       normal,
       {{"U' reading", "U1", 1.5, normal, false, {1, 0, 0, 0}, {}},
        {"I' reading", "I1", 0.05, normal, false, {0, 1, 0, 0}, {}},
        {"U'' reading", "U2", 1.5, normal, false, {0, 0, 1, 0}, {}},
        {"I'' reading", "I2", 0.05, normal, false, {0, 0, 0, 1}, {}}}},
      {"an offset and a gain on each meter follow --distribution, after the readings",
       {.voltmeter = {.u_offset = 1.3, .u_gain = 0.003},
        .ammeter = {.u_offset = 0.01, .u_gain = 0.02}},
       uniform,
       {{"U' reading", "U1", 1.5, uniform, false, {1, 0, 0, 0}, {}},
        {"I' reading", "I1", 0.05, uniform, false, {0, 1, 0, 0}, {}},
        {"U'' reading", "U2", 1.5, uniform, false, {0, 0, 1, 0}, {}},
        {"I'' reading", "I2", 0.05, uniform, false, {0, 0, 0, 1}, {}},
        {"voltmeter offset", "U_offset", 1.3, uniform, true, {1, 0, 1, 0}, {}},
        {"voltmeter gain", "U_gain", 0.003, uniform, true, {}, {1, 0, 1, 0}},
        {"ammeter offset", "I_offset", 0.01, uniform, true, {0, 1, 0, 1}, {}},
        {"ammeter gain", "I_gain", 0.02, uniform, true, {}, {0, 1, 0, 1}}}},
      {"class 1.5 on 150 V: a bound of 2.25 V, shared, in place of the readings' own",
       {.voltmeter = sheet_only({.class_index = 1.5, .range = 150})},
       normal,
       {{"I' reading", "I1", 0.05, normal, false, {0, 1, 0, 0}, {}},
        {"I'' reading", "I2", 0.05, normal, false, {0, 0, 0, 1}, {}},
        {"voltmeter class", "U_class", 2.25 / sqrt3, uniform, true, {1, 0, 1, 0}, {}}}},
      {"0.5 % of reading + 2 digits of 0.01 V: a gain, an offset and each reading's rounding",
       {.voltmeter = sheet_only({.of_reading = 0.005, .digits = 2, .resolution = 0.01})},
       normal,
       {{"I' reading", "I1", 0.05, normal, false, {0, 1, 0, 0}, {}},
        {"I'' reading", "I2", 0.05, normal, false, {0, 0, 0, 1}, {}},
        {"voltmeter reading %", "U_pct_reading", 0.005 / sqrt3, uniform, true, {}, {1, 0, 1, 0}},
        {"voltmeter digits", "U_digits", 0.02 / sqrt3, uniform, true, {1, 0, 1, 0}, {}},
        {"U' resolution", "U1_resolution", 0.01 / (2 * sqrt3), uniform, false, {1, 0, 0, 0}, {}},
        {"U'' resolution", "U2_resolution", 0.01 / (2 * sqrt3), uniform, false, {0, 0, 1, 0}, {}}}},
      {"independent: the class and the full scale once per reading, not shared",
       {.ammeter =
            sheet_only({.class_index = 0.5, .range = 2, .of_range = 0.001, .independent = true})},
       normal,
       {{"U' reading", "U1", 1.5, normal, false, {1, 0, 0, 0}, {}},
        {"U'' reading", "U2", 1.5, normal, false, {0, 0, 1, 0}, {}},
        {"I' class", "I1_class", 0.01 / sqrt3, uniform, false, {0, 1, 0, 0}, {}},
        {"I'' class", "I2_class", 0.01 / sqrt3, uniform, false, {0, 0, 0, 1}, {}},
        {"I' full scale", "I1_fullscale", 0.002 / sqrt3, uniform, false, {0, 1, 0, 0}, {}},
        {"I'' full scale", "I2_fullscale", 0.002 / sqrt3, uniform, false, {0, 0, 0, 1}, {}}}},
      {"a sheet with the readings' own errors kept (--du given), and a scale's resolution",
       {.u_voltage_reading = 0.1,
        .voltmeter = {.u_offset = 0.2, .sheet = DataSheet{.resolution = 0.5}}},
       normal,
       {{"U' reading", "U1", 0.1, normal, false, {1, 0, 0, 0}, {}},
        {"I' reading", "I1", 0.05, normal, false, {0, 1, 0, 0}, {}},
        {"U'' reading", "U2", 0.1, normal, false, {0, 0, 1, 0}, {}},
        {"I'' reading", "I2", 0.05, normal, false, {0, 0, 0, 1}, {}},
        {"voltmeter offset", "U_offset", 0.2, normal, true, {1, 0, 1, 0}, {}},
        {"U' resolution", "U1_resolution", 0.5 / (2 * sqrt3), uniform, false, {1, 0, 0, 0}, {}},
        {"U'' resolution", "U2_resolution", 0.5 / (2 * sqrt3), uniform, false, {0, 0, 1, 0}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    expect_sources(arithmetic::error_sources(c.bench, c.distribution), c.expected);
  }
}

// The fullest bench: every term of both meters, the data sheets' once per reading. Its keys
// are csv column names (letters, digits, '_'), each once.
TEST(Sources, KeysAreUniqueAndCsvSafe) {
  const DataSheet sheet{.class_index = 1,
                        .range = 10,
                        .of_range = 0.001,
                        .of_reading = 0.002,
                        .digits = 3,
                        .resolution = 0.01,
                        .independent = true};
  const Meter meter{.u_offset = 0.1, .u_gain = 0.01, .sheet = sheet};
  const std::vector<Source> sources =
      arithmetic::error_sources({.voltmeter = meter, .ammeter = meter});
  EXPECT_EQ(sources.size(), arithmetic::max_bench_sources);
  std::set<std::string> keys;
  std::set<std::string> names;
  for (const Source& s : sources) {
    SCOPED_TRACE(s.key);
    EXPECT_FALSE(s.key.empty());
    EXPECT_EQ(s.key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789_"),
              std::string::npos);
    EXPECT_TRUE(keys.insert(std::string{s.key}).second);
    EXPECT_TRUE(names.insert(std::string{s.name}).second) << s.name;
  }
}

// The covariance matrix of the four readings U1, I1, U2, I2 that a bench gives them, from
// what each term of a meter means, independently of the sources: an error of each reading
// of its own adds its variance to the diagonal; an error common to both readings adds the
// same to all four entries of the meter's block, an offset u^2, a gain u^2 x_r x_t. A bound
// a has the variance a^2/3, a rounding to R the variance R^2/12.
using Matrix = std::array<std::array<double, 4>, 4>;

void add_meter(Matrix& V, const Meter& m, double u_own, std::size_t r1, std::size_t r2,
               const std::array<double, 4>& x) {
  const std::array<std::size_t, 2> readings{r1, r2};
  // variance v of an offset (x = 1) or of a gain (x the reading), common or each's own.
  const auto add = [&](double v, bool gain, bool common) {
    for (const std::size_t r : readings) {
      for (const std::size_t t : readings) {
        if (!common && r != t) continue;
        V.at(r).at(t) += v * (gain ? x.at(r) * x.at(t) : 1);
      }
    }
  };
  if (m.own_error) add(u_own * u_own, false, false);
  if (m.u_offset) add(*m.u_offset * *m.u_offset, false, true);
  if (m.u_gain) add(*m.u_gain * *m.u_gain, true, true);
  if (m.sheet) {
    const DataSheet& s = *m.sheet;
    const bool common = !s.independent;
    const double class_bound = s.class_index * s.range / 100;
    const double range_bound = s.of_range * s.range;
    const double digits_bound = s.digits * s.resolution;
    add(class_bound * class_bound / 3, false, common);
    add(range_bound * range_bound / 3, false, common);
    add(s.of_reading * s.of_reading / 3, true, common);
    add(digits_bound * digits_bound / 3, false, common);
    add(s.resolution * s.resolution / 12, false, false);
  }
}

Matrix covariance(const Instruments& b, const Readings& r) {
  const std::array<double, 4> x{r.U1, r.I1, r.U2, r.I2};
  Matrix V{};
  add_meter(V, b.voltmeter, b.u_voltage_reading, 0, 2, x);
  add_meter(V, b.ammeter, b.u_current_reading, 1, 3, x);
  return V;
}

// The partial derivatives of quantity k with respect to U1, I1, U2, I2, by hand.
std::array<double, 4> gradient(Key k, const Readings& x) {
  const double U1 = x.U1;
  const double I1 = x.I1;
  const double U2 = x.U2;
  const double I2 = x.I2;
  const double dI = I1 - I2;
  switch (k) {
    case Key::U1:
      return {1, 0, 0, 0};
    case Key::I1:
      return {0, 1, 0, 0};
    case Key::U2:
      return {0, 0, 1, 0};
    case Key::I2:
      return {0, 0, 0, 1};
    case Key::i:  // 1 - I2/I1
      return {0, I2 / (I1 * I1), 0, -1 / I1};
    case Key::u:  // U2/U1 - 1
      return {-U2 / (U1 * U1), 0, 1 / U1, 0};
    case Key::R:  // U2/I1
      return {0, -U2 / (I1 * I1), 1 / I1, 0};
    case Key::P:  // I1/U2
      return {0, 1 / U2, -I1 / (U2 * U2), 0};
    case Key::ra:  // (U2 - U1)/I1
      return {-1 / I1, -(U2 - U1) / (I1 * I1), 1 / I1, 0};
    case Key::rv:  // U2/(I1 - I2)
      return {0, -U2 / (dI * dI), 1 / dI, U2 / (dI * dI)};
  }
  return {};
}

// u^2 = sum over r, t of c_r c_t cov(x_r, x_t) (JCGM 100 5.2.2).
double first_order(const std::array<double, 4>& c, const Matrix& V) {
  double sum = 0;
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t t = 0; t < 4; ++t) sum += c.at(r) * c.at(t) * V.at(r).at(t);
  }
  return std::sqrt(std::max(0.0, sum));
}

// A data sheet that sets only a class and its range.
DataSheet analog(double class_index, double range, bool independent = false) {
  return {.class_index = class_index, .range = range, .independent = independent};
}

TEST(Sources, UncertaintiesAgreeWithTheCovarianceForm) {
  struct Bench {
    const char* note;
    Instruments bench;
  };
  const std::vector<Bench> benches{
      {"the default: each reading's own error", {}},
      {"the worked example's split: 0.433 V own, 1.3 V shared",
       {.u_voltage_reading = 0.433, .voltmeter = {.u_offset = 1.3}}},
      {"an ammeter offset, larger than the readings' own",
       {.u_current_reading = 0.004, .ammeter = {.u_offset = 0.03}}},
      {"a voltmeter gain of 1 %", {.voltmeter = {.u_gain = 0.01}}},
      {"an ammeter gain of 2 % with a small own error",
       {.u_current_reading = 0.001, .ammeter = {.u_gain = 0.02}}},
      {"class 1.5 on 15 V in place of the own errors", {.voltmeter = sheet_only(analog(1.5, 15))}},
      {"a digital ammeter: 0.8 % of reading + 3 digits of 1 mA",
       {.ammeter = sheet_only({.of_reading = 0.008, .digits = 3, .resolution = 0.001})}},
      {"0.2 % of the 20 V range and a scale of 0.5 V",
       {.voltmeter = sheet_only({.range = 20, .of_range = 0.002, .resolution = 0.5})}},
      {"independent: readings taken on different ranges",
       {.voltmeter = sheet_only(analog(1, 30, true)),
        .ammeter = sheet_only(
            {.of_reading = 0.01, .digits = 2, .resolution = 0.01, .independent = true})}},
      {"both meters with every kind of term, own errors kept",
       {.u_voltage_reading = 0.05,
        .u_current_reading = 0.002,
        .voltmeter = {.u_offset = 0.2,
                      .u_gain = 0.004,
                      .sheet = DataSheet{.class_index = 0.5,
                                         .range = 30,
                                         .of_range = 0.001,
                                         .of_reading = 0.003,
                                         .digits = 2,
                                         .resolution = 0.01}},
        .ammeter = {.u_offset = 0.003,
                    .u_gain = 0.01,
                    .sheet = DataSheet{.class_index = 1, .range = 1, .resolution = 0.005}}}},
  };
  for (const Bench& b : benches) {
    SCOPED_TRACE(b.note);
    for (const Readings& x : {worked, fine}) {
      SCOPED_TRACE(x.U1);
      const arithmetic::Derived d = arithmetic::derive(x, arithmetic::error_sources(b.bench));
      const Matrix V = covariance(b.bench, x);
      for (std::size_t q = 0; q < arithmetic::quantity_count; ++q) {
        const Key k = static_cast<Key>(q);
        SCOPED_TRACE(arithmetic::quantities.at(q).key);
        const double expected = first_order(gradient(k, x), V);
        EXPECT_NEAR(d[k].u, expected, 1e-12 * expected);
      }
    }
  }
}

// The worked example's split of the voltmeter's 1.37 V: 0.433 V of each reading's own and
// 1.3 V common to both. By hand, var(U) = 0.433^2 + 1.3^2 and cov(U1, U2) = 1.3^2, and
//   u(ra)^2 = (1/I1)^2 (2 var(U) - 2 cov) + ((U2 - U1)/I1^2)^2 var(I) = 8 * 0.433^2 + 0.09,
//   u(dU/U)^2 = (U2/U1^2)^2 var(U) + (1/U1)^2 var(U) - 2 U2/U1^3 cov
//             = (1/4 + 1/9) var(U) - 1.69/3;
// with every error independent, 3.9 Ohm and 0.82.
TEST(Sources, WorkedExampleWithASharedOffset) {
  const Instruments split{.u_voltage_reading = 0.433, .voltmeter = {.u_offset = 1.3}};
  const arithmetic::Derived d = arithmetic::derive(worked, arithmetic::error_sources(split));
  const double varU = 0.433 * 0.433 + 1.3 * 1.3;
  EXPECT_NEAR(d[Key::ra].u, std::sqrt(8 * 0.433 * 0.433 + 0.09), 1e-12);
  EXPECT_NEAR(d[Key::u].u, std::sqrt((0.25 + 1.0 / 9) * varU - 1.69 / 3), 1e-12);
  EXPECT_NEAR(d[Key::U1].u, std::sqrt(varU), 1e-12);
  const Instruments apart{.u_voltage_reading = std::sqrt(varU)};
  const arithmetic::Derived a = arithmetic::derive(worked, arithmetic::error_sources(apart));
  EXPECT_NEAR(a[Key::ra].u, 3.9, 0.05);
  EXPECT_NEAR(a[Key::u].u, 0.82, 0.005);
}

// A common offset leaves ra and a common gain leaves dU/U and dI/I as they are: their
// sensitivities are exactly 0, so that the budget does not list them, at readings where
// the terms of the sum do not cancel exactly in floating point. The sensitivities that do
// not cancel stay as the formulas give them.
TEST(Sources, CommonErrorsCancelWhereTheQuantityIsUnmoved) {
  const Instruments bench{.voltmeter = {.u_offset = 0.5, .u_gain = 0.01},
                          .ammeter = {.u_offset = 0.01, .u_gain = 0.01}};
  const std::vector<Source> sources = arithmetic::error_sources(bench);
  const auto sensitivity = [&](const Readings& x, Key k, std::string_view key) {
    for (const Source& s : sources) {
      if (s.key == key) {
        const arithmetic::Partials p =
            arithmetic::quantities.at(static_cast<std::size_t>(k)).partials(x);
        return arithmetic::change(p, s.effect(x));
      }
    }
    ADD_FAILURE() << "no source " << key;
    return 0.0;
  };
  // Typed as 7 13 11 3 on the default bench: I1 (I2 / I1^2) - I2 / I1 is not 0 in doubles.
  const Instruments steps{};
  const Readings odd{arithmetic::voltage(7, steps), arithmetic::current(13, steps),
                     arithmetic::voltage(11, steps), arithmetic::current(3, steps)};
  ASSERT_NE(odd.I1 * odd.I2 / (odd.I1 * odd.I1) + odd.I2 * -1 / odd.I1, 0);
  for (const Readings& x : {worked, fine, odd}) {
    SCOPED_TRACE(x.U1);
    EXPECT_EQ(sensitivity(x, Key::ra, "U_offset"), 0);
    EXPECT_EQ(sensitivity(x, Key::u, "U_gain"), 0);
    EXPECT_EQ(sensitivity(x, Key::i, "I_gain"), 0);
    // Degree 1 in the voltages and -1 in the currents: a gain moves R by R and -R.
    const double R = x.U2 / x.I1;
    EXPECT_NEAR(sensitivity(x, Key::R, "U_gain"), R, 1e-14 * R);
    EXPECT_NEAR(sensitivity(x, Key::R, "I_gain"), -R, 1e-14 * R);
    const double di = x.I2 / (x.I1 * x.I1) - 1 / x.I1;
    EXPECT_NEAR(sensitivity(x, Key::i, "I_offset"), di, 1e-14 * std::abs(di));
    const arithmetic::Derived d = arithmetic::derive(x, sources);
    const arithmetic::Budget b = arithmetic::uncertainty_budget(x, d, sources);
    // The budget takes the same sensitivity: U_gain, the sixth source, on dU/U.
    ASSERT_EQ(sources.at(5).key, "U_gain");
    EXPECT_EQ(b.terms.at(static_cast<std::size_t>(Key::u) - arithmetic::first_derived).at(5).c, 0);
  }
}

}  // namespace
