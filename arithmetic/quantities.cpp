// The derived-quantity formulas, evaluated term by term in the order they are written.
#include "arithmetic/quantities.hpp"

#include <cmath>

#include "arithmetic/constants.hpp"

namespace arithmetic {
namespace {

// Squared uncertainties that enter the ra and rv formulas, formed from the constants.
constexpr double one_current = Istep * Istep;
constexpr double two_voltages = 2 * Ustep * Ustep;
constexpr double one_voltage = Ustep * Ustep;
constexpr double two_currents = 2 * Istep * Istep;

[[nodiscard]] constexpr double sq(double x) noexcept { return x * x; }

}  // namespace

double voltage(double n) noexcept { return Ustep * n; }

double current(double n) noexcept { return Istep * (n + Izero); }

Derived derive(const Readings& r) noexcept {
  const auto [U1, I1, U2, I2] = r;
  Derived d{};
  d.i = 1 - I2 / I1;
  d.di = std::sqrt(sq(Istep * I2 / sq(I1)) + sq(Istep / I1));
  d.u = U2 / U1 - 1;
  d.du = std::sqrt(sq(Ustep * U2 / sq(U1)) + sq(Ustep / U1));
  d.R = U2 / I1;
  d.dR = std::sqrt(sq(Istep * U2 / sq(I1)) + sq(Ustep / I1));
  d.P = I1 / U2;
  d.dP = std::sqrt(sq(Ustep * I1 / sq(U2)) + sq(Istep / U2));
  d.ra = (U2 - U1) / I1;
  d.dra = std::sqrt(one_current * sq((U2 - U1) / sq(I1)) + two_voltages * sq(1 / I1));
  d.rv = U2 / (I1 - I2);
  d.drv = std::sqrt(one_voltage * sq(1 / (I1 - I2)) + two_currents * sq(U2 / sq(I1 - I2)));
  return d;
}

}  // namespace arithmetic
