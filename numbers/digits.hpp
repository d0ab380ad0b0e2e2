// Decimal digits written two at a time from a table, and constant texts, for the number
// texts and the formats' lines.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace numbers {

// "00", "01", ..., "99" back to back.
inline constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs.at(2 * n) = static_cast<char>('0' + n / 10);
    pairs.at((2 * n) + 1) = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

// Writes `text`; returns the end of it. A constant text becomes a copy of that many bytes.
inline char* write_text(std::string_view text, char* out) noexcept {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Writes the two digits of n < 100.
inline void write_pair(std::uint64_t n, char* out) noexcept {
  assert(n < 100);
  std::memcpy(out, &digit_pairs[2 * n], 2);
}

// base^0 to base^(N - 1), for the powers of a base that an integer type T holds.
template <class T, std::size_t N>
constexpr std::array<T, N> powers_of(T base) noexcept {
  std::array<T, N> powers{};
  T power = 1;
  for (T& p : powers) {
    p = power;
    power *= base;
  }
  return powers;
}

// 10^k for k <= 19, all that 64 bits hold.
inline constexpr std::array<std::uint64_t, 20> powers_of_ten_64 = powers_of<std::uint64_t, 20>(10);

// The number of decimal digits of n, 1 for 0. An n of w bits has floor(w * log10(2)) digits
// or one more (1233 / 2^12 is log10(2) closely enough for w up to 64); one comparison with
// a power of ten settles it.
[[nodiscard]] inline int count_digits(std::uint64_t n) noexcept {
  // n | 1 has the digits of n, and of 1 for 0: no power of ten lies between them.
  const std::uint64_t m = n | 1;
  const int low = (static_cast<int>(std::bit_width(m)) * 1233) >> 12;
  return m >= powers_of_ten_64[static_cast<std::size_t>(low)] ? low + 1 : low;
}

// Writes the last `count` digits of n, leading zeros included, two at a time from the end;
// returns out + count.
inline char* write_digits(std::uint64_t n, int count, char* out) noexcept {
  char* p = out + count;
  for (; p - out >= 2; n /= 100) write_pair(n % 100, p -= 2);
  if (p != out) *--p = static_cast<char>('0' + n % 10);
  return out + count;
}

// Writes n in decimal, as std::to_chars does; returns the end of the digits. Whole parts
// and counts are mostly below 100: one or two digits from one pair, without counting (for
// n < 10 a second, scratch byte is written after the digit: `out` needs room for two).
inline char* write_integer(std::uint64_t n, char* out) noexcept {
  if (n < 100) {
    const bool one = n < 10;
    const char* const pair = &digit_pairs[2 * n];
    out[0] = pair[one ? 1 : 0];
    out[1] = pair[1];
    return out + (one ? 1 : 2);
  }
  return write_digits(n, count_digits(n), out);
}

// Whether write_eight() makes its digits in one register (SWAR), which needs a little-endian
// machine; OHMCALC_PORTABLE forces the pairs from the table, so that tests reach them.
#if defined(OHMCALC_PORTABLE)
inline constexpr bool swar_digits = false;
#else
inline constexpr bool swar_digits = std::endian::native == std::endian::little;
#endif

// Writes the eight digits of n < 10^8, leading zeros included. On a little-endian machine
// they are made in one register, lane by lane: n splits into two halves of four digits in
// 32-bit lanes, each into two pairs in 16-bit lanes, each into two digits in bytes. A lane
// is divided by a multiply and a shift that is exact in its range: y * 10486 / 2^20 is
// y / 100 plus less than 0.0023 for y < 10^4, y * 103 / 2^10 is y / 10 plus less than 0.06
// for y < 100, too little to reach the next whole number.
inline void write_eight(std::uint32_t n, char* out) noexcept {
  assert(n < 100'000'000);
  if constexpr (swar_digits) {
    std::uint64_t v = (n / 10'000) | (std::uint64_t{n % 10'000} << 32);
    std::uint64_t q = ((v * 10'486) >> 20) & 0x0000'007f'0000'007f;
    v = q | ((v - (q * 100)) << 16);
    q = ((v * 103) >> 10) & 0x000f'000f'000f'000f;
    v = q | ((v - (q * 10)) << 8);
    v += 0x3030'3030'3030'3030;  // '0' in every byte
    std::memcpy(out, &v, 8);
  } else {
    const std::uint32_t high = n / 10'000;
    const std::uint32_t low = n % 10'000;
    write_pair(high / 100, out);
    write_pair(high % 100, out + 2);
    write_pair(low / 100, out + 4);
    write_pair(low % 100, out + 6);
  }
}

}  // namespace numbers
