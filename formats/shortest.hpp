// The shortest text that reads back as the same double, as std::to_chars writes it, with two
// exact shortcuts for the numbers a report is made of.
#pragma once

#include <cstddef>

namespace formats {

// Room that format_shortest() and format_significant() need at `out`. Their text is at most
// 24 bytes ("-2.2250738585072014e-308"); the shortcuts write digits 17 at a time and may
// leave scratch bytes after it, up to this many in all.
inline constexpr std::size_t shortest_max = 40;

// Writes the shortest text that reads back as exactly x (std::to_chars without a
// precision), "inf", "-inf", or "nan" for a NaN of either sign. `out` must have room for
// shortest_max bytes; returns the end of the text.
char* format_shortest(double x, char* out) noexcept;

// format_shortest() without the test for a short number, for numbers that are almost never
// short, such as quotients of measured values: for them that test would only cost time.
// Writes the same text.
char* format_shortest_long(double x, char* out) noexcept;

// The shortcut of format_shortest() for a double that some decimal of at most 15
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

// The shortcut of format_shortest_long() for |x| from 2^-33 up to 2^53 (about 1.2e-10 to
// 9.0e15): writes what std::to_chars(out, out + shortest_max, x) writes and
// returns its end, or returns nullptr, having written nothing, for any other x. (From 2^53
// on, doubles are integers that std::to_chars writes in full where the fixed form is
// chosen, not as the shortest digits followed by zeros.)
//
// Why it is exact: it finds the digits as the Ryu algorithm does, but with every quantity
// exact. x = m * 2^e is read back from any real strictly between the midpoints to its
// neighbours, (4m - 2) * 2^(e-2) and (4m + 2) * 2^(e-2) (4m - 1 at a power of two, whose
// neighbour below is nearer), and from the midpoints too when m is even. Scaled by 10^p, for
// the p that puts |x| * 10^p in [10^17, 10^19), x and the two midpoints are
// (4m + c) * 5^p * 2^(e+p-2), with 4m + 2 < 2^55 and 5^p < 2^63: 128 bits hold them, and a
// shift gives their integer parts (below 2^64) and whether they are whole. The interval is
// then more than 11 wide, so at least one digit is dropped: digits are dropped while the
// interval still holds a multiple of the next power of ten; the last one kept is rounded
// by the dropped ones, ties to even, and moved up if that leaves the interval.
char* format_long(double x, char* out) noexcept;

}  // namespace formats
