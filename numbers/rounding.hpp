// Numbers rounded for a report: a value to its uncertainty, a figure to a few digits.
#pragma once

#include <cstddef>

#include "numbers/shortest.hpp"

namespace numbers {

// Longest text that format_rounded() writes. The value has at most 17 significant digits;
// an uncertainty far below the value's last digit can need a few hundred decimals.
inline constexpr std::size_t rounded_max = 768;

// Writes "value +/- uncertainty" rounded as a measurement result is (JCGM 100, 7.2.6): the
// uncertainty to two significant digits, the value to the same decimal place, both with
// ties to even on the exact decimal value of the double. A rounding that carries keeps two
// digits and moves the place up (9.96 gives "10"). At a place of 1 or coarser no decimal
// point is written ("12340 +/- 680"); a value that rounds to zero has no sign. When the
// rounded value or uncertainty is 1e6 or more, or the place is finer than 1e-6, both share
// the exponent of the value's leading digit (the uncertainty's if the value is 0):
// "(1.23 +/- 0.45)e+07". The value shows at most 17 significant digits; then the
// uncertainty keeps its own two digits, beyond the value's last one. An uncertainty of 0
// gives the value in shortest round-trip form and "+/- 0"; a non-finite number is written
// "inf", "-inf" or "nan" and the other one in shortest form. A negative uncertainty is
// taken by its magnitude. `out` must have room for rounded_max bytes, of which those after
// the text may be overwritten; returns the end of the text.
char* format_rounded(double value, double uncertainty, char* out) noexcept;

// Writes x rounded to `digits` significant digits (1 to 17), ties to even on its exact
// value, but never coarser than the units place below 1e6 (1234.5 with 2 digits gives
// "1234"); from 1e6 on, or when the place is finer than 1e-6, in exponent form
// ("3.2e-09"). Non-finite values as format_shortest(). `out` must have room for
// shortest_max bytes, of which those after the text may be overwritten; returns the end of
// the text.
char* format_significant(double x, int digits, char* out) noexcept;

}  // namespace numbers
