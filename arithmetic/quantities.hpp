// Readings of one measurement, the quantities derived from them, and their uncertainties.
#pragma once

#include <cmath>

#include "arithmetic/instruments.hpp"

namespace arithmetic {
namespace detail {

[[nodiscard]] constexpr double sq(double x) noexcept { return x * x; }

}  // namespace detail

// The four converted readings of one cycle: volts and amperes in settings k=1 and k=2.
struct Readings {
  double U1;  // U'
  double I1;  // I'
  double U2;  // U''
  double I2;  // I''
};

// The six derived quantities of one cycle, each followed by its absolute uncertainty.
struct Derived {
  double i, di;    // dI/I = 1 - I2/I1, the relative drop of the current
  double u, du;    // dU/U = U2/U1 - 1, the relative rise of the voltage
  double R, dR;    // R = U2/I1, ohms
  double P, dP;    // 1/R = I1/U2, siemens
  double ra, dra;  // ra = (U2 - U1)/I1, ohms
  double rv, drv;  // rv = U2/(I1 - I2), ohms
};

// Volts for a voltmeter reading of n scale steps: Ustep * n.
[[nodiscard]] double voltage(double n, const Instruments& bench) noexcept;

// Amperes for an ammeter reading of n scale steps: Istep * (n + Izero), the sum formed first.
[[nodiscard]] double current(double n, const Instruments& bench) noexcept;

// Derives the six quantities from one set of readings. Each uncertainty is first-order
// propagation of the standard uncertainties of the readings the quantity depends on (du
// for a voltage, di for a current), taken as independent:
//   dx = sqrt( sum over readings r of (dx/dr * u_r)^2 ).
// The values do not depend on the uncertainties. Divisors are not tested: U1 = 0 makes u
// and du, U2 = 0 makes P and dP, and I1 = I2 makes rv and drv infinite or NaN, as IEEE
// arithmetic gives them; so do readings large enough to overflow.
// Defined in this header, evaluated term by term in the order written, so that a caller that
// uses only the values (the Monte Carlo check) has the uncertainty terms optimised away.
[[nodiscard]] inline Derived derive(const Readings& r, const Instruments& bench) noexcept {
  const auto [U1, I1, U2, I2] = r;
  const double du = bench.du;
  const double di = bench.di;
  // Squared uncertainties that enter the ra and rv formulas, formed as products.
  const double one_current = di * di;
  const double two_voltages = 2 * du * du;
  const double one_voltage = du * du;
  const double two_currents = 2 * di * di;
  Derived d{};
  d.i = 1 - I2 / I1;
  d.di = std::sqrt(detail::sq(di * I2 / detail::sq(I1)) + detail::sq(di / I1));
  d.u = U2 / U1 - 1;
  d.du = std::sqrt(detail::sq(du * U2 / detail::sq(U1)) + detail::sq(du / U1));
  d.R = U2 / I1;
  d.dR = std::sqrt(detail::sq(di * U2 / detail::sq(I1)) + detail::sq(du / I1));
  d.P = I1 / U2;
  d.dP = std::sqrt(detail::sq(du * I1 / detail::sq(U2)) + detail::sq(di / U2));
  d.ra = (U2 - U1) / I1;
  d.dra = std::sqrt(one_current * detail::sq((U2 - U1) / detail::sq(I1)) +
                    two_voltages * detail::sq(1 / I1));
  d.rv = U2 / (I1 - I2);
  d.drv = std::sqrt(one_voltage * detail::sq(1 / (I1 - I2)) +
                    two_currents * detail::sq(U2 / detail::sq(I1 - I2)));
  return d;
}

}  // namespace arithmetic
