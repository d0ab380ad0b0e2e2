// Fixed-point text of a double with six decimals, exactly as printf("%f") writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace numbers {

// Longest text that format_fixed() writes: a sign, the 309 digits of the largest double,
// the point and six decimals.
inline constexpr std::size_t fixed_max = 317;

// Writes x as printf("%f") does: fixed point with six decimals, correctly rounded with
// exact ties to even, a leading '-' for negative values (and for -0), "inf" or "-inf" for
// infinities. A NaN is written "nan", whatever its sign. `out` must have room for fixed_max
// bytes; returns the end of the text written.
char* format_fixed(double x, char* out) noexcept;

// The two ways format_fixed() finds |x| * 10^6 rounded to an integer with ties to even,
// the number its digits are written from; open to tests, which check each on its own.
namespace fixed_paths {

// Below this magnitude the exact path is used; larger values go to std::to_chars.
inline constexpr double exact_limit = 9e12;
// Below this magnitude of |x| * 10^6 the double product is tried first: every half-integer
// below it is a double.
inline constexpr double estimate_limit = 0x1p52;

// Exactly, by 128-bit integer arithmetic, for |x| < exact_limit; nothing for larger or
// non-finite x.
[[nodiscard]] std::optional<std::uint64_t> micro_units_exact(double x) noexcept;

// From the double product |x| * 10^6, when that is below estimate_limit and not itself a
// half-integer (which an exact tie always is, and a value just beside a tie may be);
// nothing otherwise. When it answers, the answer is the exact one.
[[nodiscard]] std::optional<std::uint64_t> micro_units_estimated(double x) noexcept;

}  // namespace fixed_paths
}  // namespace numbers
