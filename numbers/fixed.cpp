// Exact "%f" rounding: from a double-precision product where that is provably exact, else
// by integer arithmetic for the magnitudes that measurements have, and by std::to_chars for
// the rest. Digits are written two at a time from a table.
#include "numbers/fixed.hpp"

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "numbers/bits.hpp"
#include "numbers/digits.hpp"

namespace numbers {
namespace {

constexpr std::uint64_t million = 1'000'000;

// Writes the six digits of n < 10^6, leading zeros included. 429497 / 2^32 exceeds 10^-4
// by less than 6.3e-11, so t / 2^32 exceeds n / 10^4 by less than 6.3e-5. That cannot
// change the first pair (n / 10^4 is a whole number of ten-thousandths), nor the second
// after the fraction is multiplied by 100 (whole hundredths, error below 0.0063), nor the
// third after another 100 (a whole number, error below 0.63).
char* write_six(std::uint64_t n, char* out) noexcept {
  assert(n < million);
  std::uint64_t t = n * 429'497;
  write_pair(t >> 32, out);
  t = (t & 0xffff'ffff) * 100;
  write_pair(t >> 32, out + 2);
  t = (t & 0xffff'ffff) * 100;
  write_pair(t >> 32, out + 4);
  return out + 6;
}

// What micro_units_estimated() answers, or `undecided` where it answers nothing (an answer
// is below 2^52). A plain integer rather than a std::optional saves a flag on
// format_fixed()'s common path: 73.1 million instructions against 73.9 million, for
// --format=classic on bench/run's batch of 20,000 cycles (valgrind --tool=cachegrind
// --cache-sim=no on the release build).
constexpr std::uint64_t undecided = ~std::uint64_t{0};

// Why the answer is exact. The product y = |x| * 10^6 is the exact value X rounded once to
// a double. Its error is at most half an ulp, below 1/2, so the only rounding boundary that
// can lie between y and X is the half-integer h = whole + 1/2 nearest to y. Below 2^52
// every half-integer is a double, and rounding to a double is monotonic and leaves doubles
// as they are: X < h gives y <= h, and X > h gives y >= h. So unless y is h itself, y and X
// lie on the same side of h and round to the same integer. `whole` and `fraction` are
// exact (the difference of a double and its integer part is a double), so the test
// fraction == 1/2 is exact too. An exact tie has y = X = h, so ties always go to the exact
// path; so do the rare values that only round onto h.
std::uint64_t estimate(double x) noexcept {
  const double y = std::abs(x) * 1e6;
  if (!(y < fixed_paths::estimate_limit)) return undecided;
  const auto whole = static_cast<std::int64_t>(y);  // truncation is the floor here
  const double fraction = y - static_cast<double>(whole);
  if (fraction == 0.5) return undecided;
  return static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
}

}  // namespace

namespace fixed_paths {

// With |x| = m * 2^-shift (m an integer below 2^53) the value is m * 10^6 / 2^shift, which
// 128 bits hold exactly; below exact_limit, m * 10^6 rounded fits 63 bits, and x has a
// fractional part in binary (x < 2^52), so the shift is always positive.
std::optional<std::uint64_t> micro_units_exact(double x) noexcept {
  const double magnitude = std::abs(x);
  if (!(magnitude < exact_limit)) return std::nullopt;
  const Binary b = split(magnitude);
  const int shift = -b.e;
  // m * 10^6 < 2^73, so from a shift of 74 on the result is below one half.
  if (shift > 74) return 0;
  return static_cast<std::uint64_t>(shifted_to_even(uint128{b.m} * million, shift));
}

// estimate() wrapped for the tests.
std::optional<std::uint64_t> micro_units_estimated(double x) noexcept {
  const std::uint64_t units = estimate(x);
  if (units == undecided) return std::nullopt;
  return units;
}

}  // namespace fixed_paths

namespace {

// Writes the text of x from its micro-units, |x| * 10^6 rounded.
char* write_units(double x, std::uint64_t units, char* out) noexcept {
  [[maybe_unused]] const char* const room = out + fixed_max;
  *out = '-';  // kept only for a negative x; no branch to mispredict on the sign
  out += std::signbit(x) ? 1 : 0;
  out = write_integer(units / million, out);
  *out++ = '.';
  char* const end = write_six(units % million, out);
  // write_integer's scratch byte, if any, is under the point.
  assert(end <= room);
  return end;
}

// format_fixed() where the double product cannot tell: out of line, so that the common path
// saves no registers for the 128-bit arithmetic (inlined: 74.5 million instructions against
// 73.9 million on the batch above).
[[gnu::noinline]] char* format_fixed_exactly(double x, char* out) noexcept {
  if (const std::optional<std::uint64_t> units = fixed_paths::micro_units_exact(x)) {
    return write_units(x, *units, out);
  }
  return std::to_chars(out, out + fixed_max, x, std::chars_format::fixed, 6).ptr;
}

}  // namespace

char* format_fixed(double x, char* out) noexcept {
  // printf would write "-nan" for a NaN with its sign bit set, which 0/0 gives on common
  // hardware; a sign on "not a number" means nothing to a reader.
  if (std::isnan(x)) return std::string_view{"nan"}.copy(out, 3) + out;
  const std::uint64_t units = estimate(x);
  if (units != undecided) return write_units(x, units, out);
  return format_fixed_exactly(x, out);
}

}  // namespace numbers
