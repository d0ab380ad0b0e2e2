// The row of a cycle, field by field.
#include "formats/columns.hpp"

#include <cmath>
#include <string_view>

namespace formats {

ConstantText::ConstantText(double x, bool null) noexcept {
  char* const end = null && !std::isfinite(x)
                        ? std::string_view{"null"}.copy(bytes.data(), 4) + bytes.data()
                        : format_shortest(x, bytes.data());
  size = static_cast<std::size_t>(end - bytes.data());
}

std::array<Field, 20> number_fields(const Cycle& c, const arithmetic::Instruments& bench) noexcept {
  const arithmetic::Readings& r = c.readings;
  const arithmetic::Derived& d = c.derived;
  return {{
      {"U1", r.U1},      {"dU1", bench.du}, {"I1", r.I1},      {"dI1", bench.di}, {"U2", r.U2},
      {"dU2", bench.du}, {"I2", r.I2},      {"dI2", bench.di}, {"i", d.i},        {"di", d.di},
      {"u", d.u},        {"du", d.du},      {"R", d.R},        {"dR", d.dR},      {"P", d.P},
      {"dP", d.dP},      {"ra", d.ra},      {"dra", d.dra},    {"rv", d.rv},      {"drv", d.drv},
  }};
}

}  // namespace formats
