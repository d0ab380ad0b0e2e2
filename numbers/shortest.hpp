// The shortest text that reads back as the same double, as std::to_chars writes it, with two
// exact shortcuts for the numbers a report is made of.
#pragma once

#include <cstddef>

namespace numbers {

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
// Why it is exact: x = m * 2^e is read back from the reals between the midpoints to its
// neighbours, x - 2^(e-1) and x + 2^(e-1) (x - 2^(e-2) at a power of two, whose neighbour
// below is nearer). Scaled by 10^p, for the p that makes the spacing 2^e * 10^p 1 to 10
// units, x * 10^p = m * 5^p / 2^t is one 64 x 64-bit product and a shift, which give its
// integer part s (16 or 17 digits) and, in units of 2^-(t + 2), its fraction and the
// interval's reach on either side, all exact in 64 bits. The interval, less than 10 units
// wide, holds at most one multiple of ten, which then is the shortest decimal (with its
// trailing zeros stripped); otherwise every integer inside has as many digits as s, and the
// nearest of them to x is s or s + 1, whichever is inside, the nearer one if both are. A
// midpoint is never a candidate (its scaled value has an odd numerator over 2^(t + 1)), so
// whether the interval's ends belong to it never matters, and no tie between s and s + 1
// occurs that is not decided to the even one as std::to_chars decides it.
char* format_long(double x, char* out) noexcept;

}  // namespace numbers
