// The fields of one cycle as the csv and json formats name and write them.
#pragma once

#include <array>
#include <string_view>

#include "arithmetic/instruments.hpp"
#include "formats/format.hpp"

namespace formats {

// The three counts that open every row: the cycle number and its first and last input line.
inline constexpr std::array<std::string_view, 3> count_names{"cycle", "first_line", "last_line"};

// A named number of a row.
struct Field {
  std::string_view name;
  double value;
};

// The twenty numbers of a row, each value followed by its uncertainty: the readings (U1,
// dU1, I1, dI1, U2, dU2, I2, dI2; the uncertainties are the instruments' du and di), then
// the derived quantities (i, di, u, du, R, dR, P, dP, ra, dra, rv, drv).
[[nodiscard]] std::array<Field, 20> number_fields(const Cycle& c,
                                                  const arithmetic::Instruments& bench) noexcept;

// The names of the six derived quantities, in the order of arithmetic::Derived.
inline constexpr std::array<std::string_view, 6> quantity_names{"i", "u", "R", "P", "ra", "rv"};

}  // namespace formats
