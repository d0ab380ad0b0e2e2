// The binary form of a double and the 128-bit arithmetic that the exact number texts are
// computed with.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

namespace numbers {

// The exact paths multiply a 53-bit mantissa by powers of five and ten up to 2^127; that
// needs a 128-bit unsigned integer, which GCC and Clang have on 64-bit targets.
#if defined(__SIZEOF_INT128__)
inline constexpr bool has_uint128 = true;
__extension__ using uint128 = unsigned __int128;
#else
inline constexpr bool has_uint128 = false;
using uint128 = std::uint64_t;
#endif
static_assert(has_uint128 && sizeof(uint128) == 16,
              "the number texts need unsigned __int128: build with GCC or Clang for a 64-bit "
              "target");

// The magnitude of a double as m * 2^e, m an integer.
struct Binary {
  std::uint64_t m;  // below 2^53; from 2^52 on for a normal number, 0 for zero
  int e;            // -1074 for zero and subnormals, up to 971 for finite numbers
};

// x as m * 2^e, for x with its sign bit clear (+0, NaNs included); for an infinity or a NaN,
// e is 972.
[[nodiscard]] constexpr Binary split(double x) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  assert(bits >> 63 == 0);
  const auto biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // A subnormal (biased exponent 0) has no implicit leading bit and the exponent of 1.
  return {biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52),
          (biased == 0 ? 1 : biased) - 1075};
}

// n / 2^shift rounded to an integer with ties to even; requires 0 < shift < 128.
[[nodiscard]] constexpr uint128 shifted_to_even(uint128 n, int shift) noexcept {
  assert(shift > 0 && shift < 128);
  uint128 quotient = n >> shift;
  const uint128 rest = n & ((uint128{1} << shift) - 1);
  const uint128 half = uint128{1} << (shift - 1);
  if (rest > half || (rest == half && (quotient & 1) != 0)) ++quotient;
  return quotient;
}

}  // namespace numbers
