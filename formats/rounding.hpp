// Numbers rounded for a report: a value to its uncertainty, a figure to a few digits, and
// the shortest text that reads back as the same double.
#pragma once

#include <cstddef>

namespace formats {

// Longest text that format_rounded() writes. The value has at most 17 significant digits;
// an uncertainty far below the value's last digit can need a few hundred decimals.
inline constexpr std::size_t rounded_max = 768;

// Longest text that format_shortest() and format_significant() write.
inline constexpr std::size_t shortest_max = 32;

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
// taken by its magnitude. `out` must have room for rounded_max bytes; returns the end of
// the text.
char* format_rounded(double value, double uncertainty, char* out) noexcept;

// Writes x rounded to `digits` significant digits (1 to 17), ties to even on its exact
// value, but never coarser than the units place below 1e6 (1234.5 with 2 digits gives
// "1234"); from 1e6 on, or when the place is finer than 1e-6, in exponent form
// ("3.2e-09"). Non-finite values as format_shortest(). `out` must have room for
// shortest_max bytes; returns the end of the text.
char* format_significant(double x, int digits, char* out) noexcept;

// The fast path of format_shortest() for a double that some decimal of at most 15
// significant digits reads back as, such as a typed reading (3, 0.5, 12.25), from 1e-7 up to
// 1e15 in magnitude: writes what std::to_chars(out, out + shortest_max, x) writes and
// returns its end, or returns nullptr, having written nothing, for any other x (zero, NaN
// and infinities among them).
//
// Why it is exact: it takes the integer n nearest to |x| * 10^k, for the k that puts that
// product below 10^15, and keeps n only if n / 10^k, one IEEE division of two exact doubles
// (n < 2^53, 10^k with k <= 22), rounds to |x|; the division rounds as correctly as reading
// the text "n e-k" back does, so that decimal reads back as x. A double in the normal range
// is told apart by 15 significant digits (DBL_DIG): no two decimals of at most 15 digits
// read back as the same double. So n * 10^-k, stripped of trailing zeros, is the only
// decimal of at most 15 digits that reads back as x, hence the shortest one and the nearest
// of the shortest. It is written as std::to_chars does: in fixed form unless the scientific
// form (one digit, the point if more digits follow, "e", the sign, two exponent digits) is
// shorter.
char* format_short(double x, char* out) noexcept;

// Writes the shortest text that reads back as exactly x (std::to_chars without a
// precision), "inf", "-inf", or "nan" for a NaN of either sign. `out` must have room for
// shortest_max bytes; returns the end of the text.
char* format_shortest(double x, char* out) noexcept;

// format_shortest() without its fast path, for numbers that are almost never short, such as
// quotients of measured values: for them the fast path's test would only cost time. Writes
// the same text.
char* format_shortest_long(double x, char* out) noexcept;

}  // namespace formats
