// Conversion of typed readings into volts and amperes.
#include "arithmetic/quantities.hpp"

namespace arithmetic {
double voltage(double n, const Instruments& bench) noexcept { return bench.Ustep * n; }

double current(double n, const Instruments& bench) noexcept {
  return bench.Istep * (n + bench.Izero);
}

}  // namespace arithmetic
