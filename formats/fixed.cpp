// Exact "%f" rounding, by integer arithmetic for the magnitudes that measurements have and
// by std::to_chars for the rest.
#include "formats/fixed.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace formats {
namespace {

__extension__ using uint128 = unsigned __int128;

constexpr std::uint64_t million = 1'000'000;

// Below this magnitude x * 10^6 rounded fits 63 bits, and x has a fractional part in
// binary (x < 2^52), so the exponent below is always negative.
constexpr double fast_limit = 9e12;

// |x| * 10^6 rounded to an integer with ties to even, exactly as printf rounds, for
// |x| < fast_limit; nothing for larger or non-finite x. With |x| = m * 2^-shift (m an
// integer below 2^53) this is m * 10^6 / 2^shift, which 128 bits hold exactly.
[[nodiscard]] std::optional<std::uint64_t> micro_units(double x) noexcept {
  const double magnitude = std::abs(x);
  if (!(magnitude < fast_limit)) return std::nullopt;
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const auto biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int shift = 1075 - (biased == 0 ? 1 : biased);
  // m * 10^6 < 2^73, so from a shift of 74 on the result is below one half.
  if (shift > 74) return 0;
  const uint128 scaled = uint128{m} * million;
  auto units = static_cast<std::uint64_t>(scaled >> shift);
  const uint128 rest = scaled & ((uint128{1} << shift) - 1);
  const uint128 half = uint128{1} << (shift - 1);
  if (rest > half || (rest == half && (units & 1) != 0)) ++units;
  return units;
}

}  // namespace

char* format_fixed(double x, char* out) noexcept {
  // printf would write "-nan" for a NaN with its sign bit set, which 0/0 gives on common
  // hardware; a sign on "not a number" means nothing to a reader.
  if (std::isnan(x)) return std::string_view{"nan"}.copy(out, 3) + out;
  const std::optional<std::uint64_t> units = micro_units(x);
  if (!units) return std::to_chars(out, out + fixed_max, x, std::chars_format::fixed, 6).ptr;
  if (std::signbit(x)) *out++ = '-';
  out = std::to_chars(out, out + fixed_max, *units / million).ptr;
  *out++ = '.';
  std::uint64_t decimals = *units % million;
  for (int place = 6; place > 0; --place) {
    out[place - 1] = static_cast<char>('0' + decimals % 10);
    decimals /= 10;
  }
  return out + 6;
}

}  // namespace formats
