// Fixed-point text of a double with six decimals, exactly as printf("%f") writes it.
#pragma once

#include <cstddef>

namespace formats {

// Longest text that format_fixed() writes: a sign, the 309 digits of the largest double,
// the point and six decimals.
inline constexpr std::size_t fixed_max = 317;

// Writes x as printf("%f") does: fixed point with six decimals, correctly rounded with
// exact ties to even, a leading '-' for negative values (and for -0), "inf" or "-inf" for
// infinities. A NaN is written "nan", whatever its sign. `out` must have room for fixed_max
// bytes; returns the end of the text written.
char* format_fixed(double x, char* out) noexcept;

}  // namespace formats
