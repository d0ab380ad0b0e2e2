// Decimal digits written two at a time from a table, for the number formats.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace formats {

// "00", "01", ..., "99" back to back.
inline constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs.at(2 * n) = static_cast<char>('0' + n / 10);
    pairs.at((2 * n) + 1) = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

// Writes the two digits of n < 100.
inline void write_pair(std::uint64_t n, char* out) noexcept {
  std::memcpy(out, &digit_pairs[2 * n], 2);
}

// Writes the eight digits of n < 10^8, leading zeros included. On a little-endian machine
// they are made in one register, lane by lane: n splits into two halves of four digits in
// 32-bit lanes, each into two pairs in 16-bit lanes, each into two digits in bytes. A lane
// is divided by a multiply and a shift that is exact in its range: y * 10486 / 2^20 is
// y / 100 plus less than 0.0023 for y < 10^4, y * 103 / 2^10 is y / 10 plus less than 0.06
// for y < 100, too little to reach the next whole number.
inline void write_eight(std::uint32_t n, char* out) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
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

}  // namespace formats
