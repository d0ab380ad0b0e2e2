// The derived-quantity formulas, evaluated term by term in the order they are written.
#include "arithmetic/quantities.hpp"

#include <cmath>

namespace arithmetic {
namespace {

[[nodiscard]] constexpr double sq(double x) noexcept { return x * x; }

}  // namespace

double voltage(double n, const Instruments& bench) noexcept { return bench.Ustep * n; }

double current(double n, const Instruments& bench) noexcept {
  return bench.Istep * (n + bench.Izero);
}

Derived derive(const Readings& r, const Instruments& bench) noexcept {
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
  d.di = std::sqrt(sq(di * I2 / sq(I1)) + sq(di / I1));
  d.u = U2 / U1 - 1;
  d.du = std::sqrt(sq(du * U2 / sq(U1)) + sq(du / U1));
  d.R = U2 / I1;
  d.dR = std::sqrt(sq(di * U2 / sq(I1)) + sq(du / I1));
  d.P = I1 / U2;
  d.dP = std::sqrt(sq(du * I1 / sq(U2)) + sq(di / U2));
  d.ra = (U2 - U1) / I1;
  d.dra = std::sqrt(one_current * sq((U2 - U1) / sq(I1)) + two_voltages * sq(1 / I1));
  d.rv = U2 / (I1 - I2);
  d.drv = std::sqrt(one_voltage * sq(1 / (I1 - I2)) + two_currents * sq(U2 / sq(I1 - I2)));
  return d;
}

}  // namespace arithmetic
