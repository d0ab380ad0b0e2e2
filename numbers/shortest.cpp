// The shortest round-trip text: two exact shortcuts in front of std::to_chars.
#include "numbers/shortest.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "numbers/bits.hpp"
#include "numbers/digits.hpp"

namespace numbers {
namespace {

// The powers of ten that a double holds exactly.
constexpr std::array<double, 23> exact_powers{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 5^k for k <= 27, all that 64 bits hold.
constexpr std::array<std::uint64_t, 28> powers_of_five = powers_of<std::uint64_t, 28>(5);

// floor(log10 a) or one less, for a finite a > 0 in the normal range: a lies in
// [2^b, 2^(b + 1)), and 78913 / 2^18 is log10(2) closely enough for |b| < 2^10.
[[nodiscard]] int lead_estimate(std::uint64_t bits) noexcept {
  const int b = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  return (b * 78913) >> 18;
}

// 1 for true, 0 for false, for conditions that are combined without branches.
[[nodiscard]] constexpr std::uint64_t flag(bool condition) noexcept { return condition ? 1 : 0; }

// Takes the trailing zeros of n > 0 (at most 31) into the exponent e of n * 10^e, by
// halving steps, as a typed reading scaled to 15 or 17 digits has a dozen or more.
void strip_zeros(std::uint64_t& n, int& e) noexcept {
  assert(n > 0);
  if (n % 10 != 0) return;  // as for most long decimals
  for (const int k : {16, 8, 4, 2, 1}) {
    const std::uint64_t power = powers_of_ten_64.at(static_cast<std::size_t>(k));
    if (n % power == 0) {
      n /= power;
      e += k;
    }
  }
}

// Writes the 17 digits of n < 10^17, leading zeros included.
void write_seventeen(std::uint64_t n, char* out) noexcept {
  assert(n < 100'000'000'000'000'000);
  const std::uint64_t high = n / 100'000'000;
  out[0] = static_cast<char>('0' + (high / 100'000'000));
  write_eight(static_cast<std::uint32_t>(high % 100'000'000), out + 1);
  write_eight(static_cast<std::uint32_t>(n % 100'000'000), out + 9);
}

// Writes n * 10^e (n from 1 to 10^17 - 1 without trailing zeros, at most 16 digits before
// the point, the exponent of the leading digit within -99 to 99) as std::to_chars writes a
// shortest form: in fixed form unless the scientific form (one digit, the point if more
// digits follow, "e", the sign, two exponent digits) is shorter. The digits are always
// written 17 at a time, n's own followed by zeros, so that no branch depends on how many
// there are; the zeros beyond the text are scratch (see shortest_max). Inlined into both
// shortcuts, which saves a call and lets the branches on the form be told apart by caller:
// out of line, --format=csv runs 5 % more instructions on bench/run's 20,000 cycles (valgrind
// --tool=cachegrind, release build) and takes 1.03 times as long on 200,000.
[[gnu::always_inline]] inline char* write_decimal(bool negative, std::uint64_t n, int e,
                                                  char* out) noexcept {
  // Every byte written, scratch ones too, lies below `room`.
  [[maybe_unused]] const char* const room = out + shortest_max;
  const int size = count_digits(n);
  const std::uint64_t digits = n * powers_of_ten_64.at(static_cast<std::size_t>(17 - size));
  const int exponent = e + size - 1;  // of the leading digit
  const int scientific = size + (size > 1 ? 1 : 0) + 4;
  int fixed = size + e;
  if (e < 0) fixed = exponent >= 0 ? size + 1 : 2 - e;
  *out = '-';
  out += negative ? 1 : 0;
  if (fixed <= scientific) {
    if (e >= 0) {
      // An integer: n's digits and e of the zeros that follow them.
      assert(out + 17 <= room);
      write_seventeen(digits, out);
      return out + size + e;
    }
    if (exponent >= 0) {
      // The whole part moves one place left for the point.
      assert(out + 1 + 17 <= room);
      write_seventeen(digits, out + 1);
      for (int k = 0; k <= exponent; ++k) out[k] = out[k + 1];
      out[exponent + 1] = '.';
      return out + size + 1;
    }
    constexpr std::string_view zeros = "0.0000000000000000000000";
    assert(out + zeros.size() <= room && out + 1 - exponent + 17 <= room);
    std::memcpy(out, zeros.data(), zeros.size());
    write_seventeen(digits, out + 1 - exponent);  // after "0." and -exponent - 1 zeros
    return out + 2 - e;
  }
  assert(out + 1 + 17 <= room);
  write_seventeen(digits, out + 1);
  out[0] = out[1];
  out[1] = '.';
  char* const end = out + (size > 1 ? size + 1 : 1);
  end[0] = 'e';
  end[1] = exponent < 0 ? '-' : '+';
  write_pair(static_cast<std::uint64_t>(std::abs(exponent)), end + 2);
  assert(end + 4 <= room);
  return end + 4;
}

}  // namespace

char* format_short(double x, char* out) noexcept {
  const double a = std::abs(x);
  // Keeps the scale 10^k below within 10^0 to 10^22, the powers a double holds exactly.
  if (!(a >= 1e-7 && a < 1e15)) return nullptr;
  int k = 14 - lead_estimate(std::bit_cast<std::uint64_t>(a));
  double t = a * exact_powers.at(static_cast<std::size_t>(k));
  if (t >= 1e15) t = a * exact_powers.at(static_cast<std::size_t>(--k));
  // The integer nearest t; t < 2^50, so its fraction t - n is exact.
  auto n = static_cast<std::uint64_t>(t);
  n += flag(t - static_cast<double>(n) >= 0.5);
  if (static_cast<double>(n) / exact_powers.at(static_cast<std::size_t>(k)) != a) return nullptr;

  int e = -k;  // a = n * 10^e, read back
  strip_zeros(n, e);
  return write_decimal(x < 0, n, e, out);
}

char* format_long(double x, char* out) noexcept {
  const auto [m, e] = split(std::abs(x));  // |x| = m * 2^e
  // Outside the range also zero, subnormals (e = -1074), infinities and NaNs (e = 972).
  if (e < -85 || e > 0) return nullptr;
  const int p = -((e * 78913) >> 18);  // -floor(e * log10(2)), from 0 to 26
  const int t = -(e + p);              // from 0 to 59
  const std::uint64_t five = powers_of_five.at(static_cast<std::size_t>(p));

  // x * 10^p = v / 2^t: the integer part s, and in units of 2^-(t + 2) (of which `one`
  // makes a unit of s) x's distance above s and the interval's reach above and below x.
  const uint128 v = uint128{m} * five;
  const auto s = static_cast<std::uint64_t>(v >> t);
  const std::uint64_t one = std::uint64_t{1} << (t + 2);
  const std::uint64_t rest = (static_cast<std::uint64_t>(v) & ((std::uint64_t{1} << t) - 1)) * 4;
  // A candidate at a distance d (in those units) above or below x is inside when d is below
  // these limits: the interval reaches half of 2^e * 10^p, 0.5 to 5 units of s, above x,
  // as far below except at a power of two. d is a multiple of 4 and the limits are not, so
  // no candidate lies on an end, and whether the ends belong to the interval (they do when
  // m is even) never matters.
  const std::uint64_t limit_up = 2 * five;
  const std::uint64_t limit_down = m != (std::uint64_t{1} << 52) ? 2 * five : five;

  // A multiple of ten inside is shorter than every other candidate; the interval, less than
  // 10 units wide, holds at most one, less than 5 units from x: the one at or below s if s
  // ends in 0 to 4, the one above if it ends in 5 to 9. (The factors are capped where the
  // candidate is surely too far, so that no product overflows.)
  const std::uint64_t last = s % 10;
  std::uint64_t n = s;
  int exponent = -p;
  if ((std::min<std::uint64_t>(last, 5) * one) + rest < limit_down) {
    n = s / 10;
    exponent += 1;
  } else if ((std::min<std::uint64_t>(10 - last, 6) * one) - rest < limit_up) {
    n = (s / 10) + 1;
    exponent += 1;
  } else {
    // Otherwise s or s + 1, whichever is inside, or the nearer, ties to even, if both are.
    // Chosen by flags and masks instead, it ran 6 % more instructions and took as long: these
    // branches take 0.98 and 1.01 times its time for --format=csv and json on 200,000 cycles.
    const bool below = rest < limit_down;
    const bool above = one - rest < limit_up;
    // Only at a power of two, whose interval reaches just a quarter of the unit below, may
    // no candidate be inside.
    if (!below && !above) return nullptr;
    if (!below || (above && one - rest < rest + (s % 2))) n = s + 1;
  }
  strip_zeros(n, exponent);
  return write_decimal(x < 0, n, exponent, out);
}

char* format_shortest(double x, char* out) noexcept {
  if (char* const end = format_short(x, out)) return end;
  return format_shortest_long(x, out);
}

char* format_shortest_long(double x, char* out) noexcept {
  if (char* const end = format_long(x, out)) return end;
  if (std::isnan(x)) return write_text("nan", out);
  return std::to_chars(out, out + shortest_max, x).ptr;
}

}  // namespace numbers
