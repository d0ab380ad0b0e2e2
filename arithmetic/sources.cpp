// The error sources of a bench.
#include "arithmetic/sources.hpp"

namespace arithmetic {

std::vector<Source> error_sources(const Instruments& bench, Distribution distribution) {
  const double uU = bench.u_voltage_reading;
  const double uI = bench.u_current_reading;
  return {
      {"U' reading", "U1", uU, distribution, {1, 0, 0, 0}, {}},
      {"I' reading", "I1", uI, distribution, {0, 1, 0, 0}, {}},
      {"U'' reading", "U2", uU, distribution, {0, 0, 1, 0}, {}},
      {"I'' reading", "I2", uI, distribution, {0, 0, 0, 1}, {}},
  };
}

}  // namespace arithmetic
