// The shortest round-trip text: two exact shortcuts in front of std::to_chars.
#include "formats/shortest.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/digits.hpp"

namespace formats {
namespace {

__extension__ using uint128 = unsigned __int128;

// The powers of ten that a double holds exactly.
constexpr std::array<double, 23> exact_powers{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 5^k for k <= 27, all that 64 bits hold.
constexpr std::array<std::uint64_t, 28> powers_of_five = [] {
  std::array<std::uint64_t, 28> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 5;
  }
  return powers;
}();

char* write_text(std::string_view text, char* out) noexcept {
  return text.copy(out, text.size()) + out;
}

// floor(log10 a) or one less, for a finite a > 0 in the normal range: a lies in
// [2^b, 2^(b + 1)), and 78913 / 2^18 is log10(2) closely enough for |b| < 2^10.
[[nodiscard]] int lead_estimate(std::uint64_t bits) noexcept {
  const int b = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  return (b * 78913) >> 18;
}

// 10^k for k <= 19, all that 64 bits hold.
constexpr std::array<std::uint64_t, 20> powers_of_ten = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// The number of decimal digits of n > 0: bit_width(n) * 1233 / 2^12 is floor(log10(2^w)),
// which the digits of n reach or pass by one.
[[nodiscard]] int decimal_size(std::uint64_t n) noexcept {
  const std::size_t t = (std::bit_width(n) * 1233) >> 12;
  return static_cast<int>(t) + (n >= powers_of_ten.at(t) ? 1 : 0);
}

// Writes the 17 digits of n < 10^17, leading zeros included.
void write_seventeen(std::uint64_t n, char* out) noexcept {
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
// there are; the zeros beyond the text are scratch (see shortest_max).
char* write_decimal(bool negative, std::uint64_t n, int e, char* out) noexcept {
  const int size = decimal_size(n);
  const std::uint64_t digits = n * powers_of_ten.at(static_cast<std::size_t>(17 - size));
  const int exponent = e + size - 1;  // of the leading digit
  const int scientific = size + (size > 1 ? 1 : 0) + 4;
  const int fixed = e >= 0 ? size + e : (exponent >= 0 ? size + 1 : 2 - e);
  if (negative) *out++ = '-';
  if (fixed <= scientific) {
    if (e >= 0) {
      // An integer: n's digits and e of the zeros that follow them.
      write_seventeen(digits, out);
      return out + size + e;
    }
    if (exponent >= 0) {
      // The whole part moves one place left for the point.
      write_seventeen(digits, out + 1);
      for (int k = 0; k <= exponent; ++k) out[k] = out[k + 1];
      out[exponent + 1] = '.';
      return out + size + 1;
    }
    constexpr std::string_view zeros = "0.0000000000000000000000";
    std::memcpy(out, zeros.data(), zeros.size());
    write_seventeen(digits, out + 1 - exponent);  // after "0." and -exponent - 1 zeros
    return out + 2 - e;
  }
  write_seventeen(digits, out + 1);
  out[0] = out[1];
  out[1] = '.';
  char* const end = out + (size > 1 ? size + 1 : 1);
  end[0] = 'e';
  end[1] = exponent < 0 ? '-' : '+';
  write_pair(static_cast<std::uint64_t>(std::abs(exponent)), end + 2);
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
  if (t - static_cast<double>(n) >= 0.5) ++n;
  if (static_cast<double>(n) / exact_powers.at(static_cast<std::size_t>(k)) != a) return nullptr;

  int e = -k;  // a = n * 10^e, read back
  while (n % 10 == 0) {
    n /= 10;
    ++e;
  }
  return write_decimal(x < 0, n, e, out);
}

char* format_long(double x, char* out) noexcept {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(std::abs(x));
  // Outside the range also zero, subnormals, infinities and NaNs.
  const int b = static_cast<int>(bits >> 52) - 1023;
  if (b < -33 || b > 52) return nullptr;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = fraction | (std::uint64_t{1} << 52);
  const int e = b - 52;                // x = m * 2^e, from -85 to 0
  const int p = -((e * 78913) >> 18);  // -floor(e * log10(2)), from 0 to 26
  const int t = -(e + p);              // from 0 to 59
  const std::uint64_t five = powers_of_five.at(static_cast<std::size_t>(p));

  // In units of 2^-(t + 2): x, and the ends of the interval of the reals read back as x.
  const uint128 v = uint128{m} * five;  // x * 10^p = v / 2^t
  const uint128 x4 = v << 2;
  const uint128 low = x4 - (fraction != 0 ? 2 * uint128{five} : uint128{five});
  const uint128 high = x4 + (2 * uint128{five});
  const bool ends_included = m % 2 == 0;
  const auto inside = [&](std::uint64_t c) noexcept {
    const uint128 y = uint128{c} << (t + 2);
    return ends_included ? low <= y && y <= high : low < y && y < high;
  };

  const auto s = static_cast<std::uint64_t>(v >> t);  // the integer part of x * 10^p
  std::uint64_t n = 0;
  int exponent = -p;
  // A multiple of ten inside is shorter than every other candidate; the interval, less
  // than 10 wide, holds at most one.
  const std::uint64_t tens = s / 10;
  const bool down = inside(10 * tens);
  if (down != inside((10 * tens) + 10)) {
    n = tens + (down ? 0 : 1);
    exponent = 1 - p;
    while (n % 10 == 0) {
      n /= 10;
      ++exponent;
    }
  } else {
    const bool below = inside(s);
    const bool above = inside(s + 1);
    if (below && above) {
      // The nearer of the two, ties to even.
      const uint128 middle = uint128{(4 * s) + 2} << t;
      n = x4 < middle ? s : (x4 > middle ? s + 1 : s + (s % 2));
    } else if (below || above) {
      n = above ? s + 1 : s;
    } else {
      // Only at a power of two, whose interval reaches just a quarter of the unit below.
      return nullptr;
    }
  }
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

}  // namespace formats
