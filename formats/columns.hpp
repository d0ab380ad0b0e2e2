// The fields of one cycle as the csv and json formats name and write them.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "arithmetic/instruments.hpp"
#include "formats/format.hpp"
#include "numbers/shortest.hpp"

namespace formats {

// The three counts that open every row: the cycle number and its first and last input line.
inline constexpr std::array<std::string_view, 3> count_names{"cycle", "first_line", "last_line"};

// The names of the twenty numbers of a row, in the order number_values() gives them.
inline constexpr std::array<std::string_view, 20> field_names{
    "U1", "dU1", "I1", "dI1", "U2", "dU2", "I2", "dI2", "i",  "di",
    "u",  "du",  "R",  "dR",  "P",  "dP",  "ra", "dra", "rv", "drv"};

// The twenty numbers of a row, each value followed by its uncertainty, in the order of
// field_names: the readings (U1, dU1, I1, dI1, U2, dU2, I2, dI2; the uncertainties are the
// instruments' du and di), then the derived quantities (i, di, u, du, R, dR, P, dP, ra, dra,
// rv, drv).
[[nodiscard]] std::array<double, 20> number_values(const Cycle& c,
                                                   const arithmetic::Instruments& bench) noexcept;

// The text of a number that stays the same for a run, such as an instrument's uncertainty,
// written once by format_shortest(), or as "null" if it is not finite and `null` is set.
struct ConstantText {
  explicit ConstantText(double x, bool null = false) noexcept;
  // Copies the text to `out`, which has room for shortest_max bytes (all of them are
  // copied, a fixed-length copy being a few moves); returns the end of the text.
  char* write(char* out) const noexcept {
    std::memcpy(out, bytes.data(), bytes.size());
    return out + size;
  }
  std::array<char, numbers::shortest_max> bytes{};
  std::size_t size;
};

// The names of the six derived quantities, in the order of arithmetic::Derived.
inline constexpr std::array<std::string_view, 6> quantity_names{"i", "u", "R", "P", "ra", "rv"};

}  // namespace formats
