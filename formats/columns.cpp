// The row of a cycle, field by field.
#include "formats/columns.hpp"

#include <cmath>
#include <cstddef>
#include <string_view>

namespace formats {

ConstantText::ConstantText(double x, bool null) noexcept {
  char* const end = null && !std::isfinite(x)
                        ? std::string_view{"null"}.copy(bytes.data(), 4) + bytes.data()
                        : numbers::format_shortest(x, bytes.data());
  size = static_cast<std::size_t>(end - bytes.data());
}

std::array<double, 20> number_values(const Cycle& c,
                                     const arithmetic::Instruments& bench) noexcept {
  const arithmetic::Readings& r = c.readings;
  const arithmetic::Derived& d = c.derived;
  return {r.U1, bench.du, r.I1, bench.di, r.U2, bench.du, r.I2, bench.di, d.i,  d.di,
          d.u,  d.du,     d.R,  d.dR,     d.P,  d.dP,     d.ra, d.dra,    d.rv, d.drv};
}

}  // namespace formats
