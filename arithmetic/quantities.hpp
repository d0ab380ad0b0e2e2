// The measurement model: the four readings of one cycle, and the one table of the ten
// quantities that ohmcalc reports, each with its value formula and its partial derivatives
// written side by side. Every format, the summary, the check and the fuzz targets iterate
// this table; no other file names a quantity or counts them.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

#include "arithmetic/instruments.hpp"

namespace arithmetic {

// The four converted readings of one cycle: volts and amperes in settings k=1 and k=2.
struct Readings {
  double U1;  // U'
  double I1;  // I'
  double U2;  // U''
  double I2;  // I''
};

// The readings in the order of their fields, for what goes over all four (sources move
// them, partial derivatives are taken with respect to them).
inline constexpr std::array<double Readings::*, 4> reading_fields{&Readings::U1, &Readings::I1,
                                                                  &Readings::U2, &Readings::I2};
inline constexpr std::size_t reading_count = reading_fields.size();

[[nodiscard]] constexpr double sq(double x) noexcept { return x * x; }

// Whether x is neither infinite nor NaN.
[[nodiscard]] inline bool finite(double x) noexcept {
  return std::abs(x) <= std::numeric_limits<double>::max();
}

// A partial derivative in closed form, N / D. It is kept as its numerator and denominator
// so that a move dx of the reading contributes (dx N) / D, rounded as such formulas are
// usually written and evaluated (u U2 / I1^2, not (U2 / I1^2) u).
struct Partial {
  double N = 0;
  double D = 1;
  [[nodiscard]] constexpr double value() const noexcept { return N / D; }
  // Whether it is `none`: the quantity does not depend on the reading.
  [[nodiscard]] constexpr bool is_none() const noexcept { return N == 0 && D == 1; }
};

// dq/dx = N / D.
[[nodiscard]] constexpr Partial over(double N, double D) noexcept { return {N, D}; }

// The partial derivative of a quantity with respect to a reading it does not depend on.
inline constexpr Partial none{};

// Partial derivatives of a quantity with respect to U1, I1, U2 and I2, in that order.
using Partials = std::array<Partial, reading_count>;

// One reported quantity.
struct Quantity {
  std::string_view key;      // in csv and json: "U1", "R"; the uncertainty's is "d" + key
  std::string_view label;    // in the classic report, before "=": " U'", "  R"
  std::string_view aligned;  // in rounded lines, right-aligned in four columns: "  U'", "   R"
  std::string_view unit;     // "V", "A", "Ohm", "S", or "" for a ratio
  bool derived;              // false for the four readings themselves
  double (*value)(const Readings& x) noexcept;
  Partials (*partials)(const Readings& x) noexcept;
};

// The quantities in the order they are reported: the four readings, then the derived ones.
// A reading's value is itself, its only partial derivative 1. Divisors are not tested:
// U1 = 0 (dU/U), U2 = 0 (1/R) and I1 = I2 (rv) give infinities or NaN, as IEEE arithmetic
// does, and so do values beyond the range of a double. Evaluated in double precision in the
// order written.
// clang-format off
inline constexpr auto quantities = std::to_array<Quantity>({
    {"U1", " U'", "  U'", "V", false,
     [](const Readings& x) noexcept { return x.U1; },
     [](const Readings&) noexcept { return Partials{over(1, 1), none, none, none}; }},
    {"I1", " I'", "  I'", "A", false,
     [](const Readings& x) noexcept { return x.I1; },
     [](const Readings&) noexcept { return Partials{none, over(1, 1), none, none}; }},
    {"U2", "U''", " U''", "V", false,
     [](const Readings& x) noexcept { return x.U2; },
     [](const Readings&) noexcept { return Partials{none, none, over(1, 1), none}; }},
    {"I2", "I''", " I''", "A", false,
     [](const Readings& x) noexcept { return x.I2; },
     [](const Readings&) noexcept { return Partials{none, none, none, over(1, 1)}; }},
    // dI/I = 1 - I2/I1, the relative drop of the current from k=1 to k=2
    {"i", "dI/I", "dI/I", "", true,
     [](const Readings& x) noexcept { return 1 - x.I2 / x.I1; },
     [](const Readings& x) noexcept {
       return Partials{none, over(x.I2, sq(x.I1)), none, over(-1, x.I1)};
     }},
    // dU/U = U2/U1 - 1, the relative rise of the voltage from k=1 to k=2
    {"u", "dU/U", "dU/U", "", true,
     [](const Readings& x) noexcept { return x.U2 / x.U1 - 1; },
     [](const Readings& x) noexcept {
       return Partials{over(-x.U2, sq(x.U1)), none, over(1, x.U1), none};
     }},
    // R = U2/I1, the resistance
    {"R", "  R", "   R", "Ohm", true,
     [](const Readings& x) noexcept { return x.U2 / x.I1; },
     [](const Readings& x) noexcept {
       return Partials{none, over(-x.U2, sq(x.I1)), over(1, x.I1), none};
     }},
    // 1/R = I1/U2, its reciprocal
    {"P", "1/R", " 1/R", "S", true,
     [](const Readings& x) noexcept { return x.I1 / x.U2; },
     [](const Readings& x) noexcept {
       return Partials{none, over(1, x.U2), over(-x.I1, sq(x.U2)), none};
     }},
    // ra = (U2 - U1)/I1, the resistance that the voltage rise at current I' shows
    {"ra", "ra", "  ra", "Ohm", true,
     [](const Readings& x) noexcept { return (x.U2 - x.U1) / x.I1; },
     [](const Readings& x) noexcept {
       return Partials{over(-1, x.I1), over(-(x.U2 - x.U1), sq(x.I1)), over(1, x.I1), none};
     }},
    // rv = U2/(I1 - I2), the resistance that the current drop at voltage U'' shows
    {"rv", "rv", "  rv", "Ohm", true,
     [](const Readings& x) noexcept { return x.U2 / (x.I1 - x.I2); },
     [](const Readings& x) noexcept {
       return Partials{none, over(-x.U2, sq(x.I1 - x.I2)), over(1, x.I1 - x.I2),
                       over(x.U2, sq(x.I1 - x.I2))};
     }},
});
// clang-format on

inline constexpr std::size_t quantity_count = quantities.size();

// The quantities' places in the table, for code that needs one by name (tests, mostly).
enum class Key : std::size_t { U1, I1, U2, I2, i, u, R, P, ra, rv };

// The first derived quantity's place: the readings come before it, the derived after.
inline constexpr std::size_t first_derived = 4;
inline constexpr std::size_t derived_count = quantity_count - first_derived;

// The table's order, checked where it is relied on.
static_assert(quantities[static_cast<std::size_t>(Key::R)].key == "R");
static_assert(quantities[static_cast<std::size_t>(Key::rv)].key == "rv");
static_assert(!quantities[first_derived - 1].derived && quantities[first_derived].derived);

// A value with its standard uncertainty.
struct Estimate {
  double value = 0;
  double u = 0;
};

// What one cycle gives: every quantity of the table with its standard uncertainty, in the
// table's order.
struct Derived {
  std::array<Estimate, quantity_count> estimates{};

  [[nodiscard]] constexpr const Estimate& operator[](Key k) const noexcept {
    return estimates[static_cast<std::size_t>(k)];
  }
  [[nodiscard]] constexpr Estimate& operator[](Key k) noexcept {
    return estimates[static_cast<std::size_t>(k)];
  }
};

// Volts for a voltmeter reading of n scale steps: Ustep * n.
[[nodiscard]] double voltage(double n, const Instruments& bench) noexcept;

// Amperes for an ammeter reading of n scale steps: Istep * (n + Izero), the sum formed first.
[[nodiscard]] double current(double n, const Instruments& bench) noexcept;

}  // namespace arithmetic
