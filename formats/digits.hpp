// Decimal digits written two at a time from a table, for the number formats.
#pragma once

#include <array>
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

// Writes the eight digits of n < 10^8, leading zeros included.
inline void write_eight(std::uint32_t n, char* out) noexcept {
  const std::uint32_t high = n / 10'000;
  const std::uint32_t low = n % 10'000;
  write_pair(high / 100, out);
  write_pair(high % 100, out + 2);
  write_pair(low / 100, out + 4);
  write_pair(low % 100, out + 6);
}

}  // namespace formats
