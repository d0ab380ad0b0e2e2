// Rounding on the exact decimal expansion of a double, which std::to_chars writes in full
// when asked for enough digits.
#include "numbers/rounding.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "numbers/bits.hpp"
#include "numbers/digits.hpp"

namespace numbers {
namespace {

// A double has at most 767 significant decimal digits.
constexpr int exact_digits = 767;

// The exact decimal expansion of a finite x >= 0: digit(k) is the digit at 10^(lead - k).
class Expansion {
 public:
  explicit Expansion(double x) noexcept : size_(significant_digits(x)) {
    const char* const end = std::to_chars(text_.data(), text_.data() + text_.size(), x,
                                          std::chars_format::scientific, size_ - 1)
                                .ptr;
    // "d.ddd...e+XX": the exponent follows the digits.
    const char* e = text_.data() + 1 + size_;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, lead_);
  }
  [[nodiscard]] int lead() const noexcept { return lead_; }
  [[nodiscard]] int digit(int k) const noexcept {
    if (k < 0 || k >= size_) return 0;
    return text_.at(static_cast<std::size_t>(k == 0 ? 0 : k + 1)) - '0';
  }
  // The digits written: every one from digit(size()) on is 0.
  [[nodiscard]] int size() const noexcept { return size_; }

 private:
  // At least as many significant digits as the exact expansion of x has, and at least 2
  // (so that the text has a point), at most exact_digits. With x = m * 2^e, m odd, the
  // expansion ends at 10^min(e, 0), since 2^-s = 5^s / 10^s; it begins at the leading
  // digit, of which log10 gives the place to within one. Writing only these digits, not
  // all 767 that the smallest subnormal needs, keeps the expansion exact and is what makes
  // a report of many cycles fast.
  [[nodiscard]] static int significant_digits(double x) noexcept {
    if (x == 0) return 2;
    const Binary b = split(x);
    const int e = b.e + std::countr_zero(b.m);
    const int lead_bound = static_cast<int>(std::floor(std::log10(x))) + 1;
    return std::clamp(lead_bound + std::max(-e, 0) + 1, 2, exact_digits);
  }

  int size_;
  // Left uninitialised: only the written part is read, and clearing the 783 bytes at each
  // expansion costs 6 % more instructions for --format=rounded on 20,000 cycles of which
  // one in ten holds an extreme value (valgrind --tool=cachegrind, release build). Plausible
  // readings, as in bench/run's batch, never need the expansion.
  std::array<char, exact_digits + 16> text_;
  int lead_ = 0;
};

// A rounded number: `digits` * 10^place.
struct Scaled {
  std::uint64_t digits;
  int place;
};

// The power of ten of the leading digit; requires s.digits != 0.
[[nodiscard]] int lead(Scaled s) noexcept {
  assert(s.digits != 0);
  return count_digits(s.digits) - 1 + s.place;
}

// A finite magnitude >= 0 rounded at 10^place with ties to even, digit by digit. Requires
// at most 19 digits at or above the place. Out of line and cold, like expanded_lead(), so
// that the expansion's buffer stays off the common path.
[[nodiscard, gnu::cold, gnu::noinline]] Scaled round_digits(double magnitude, int place) noexcept {
  const Expansion x{magnitude};
  const int kept = x.lead() - place + 1;
  assert(kept <= 19);
  // Below a tenth of the place, the value is less than half of it.
  if (kept < 0) return {0, place};
  std::uint64_t m = 0;
  for (int k = 0; k < kept; ++k) m = m * 10 + static_cast<std::uint64_t>(x.digit(k));
  const int next = x.digit(kept);
  bool rest = false;
  for (int k = kept + 1; k < x.size() && !rest; ++k) rest = x.digit(k) != 0;
  if (next > 5 || (next == 5 && (rest || m % 2 == 1))) ++m;
  return {m, place};
}

// The leading place of a finite x > 0, from its expansion.
[[nodiscard, gnu::cold, gnu::noinline]] int expanded_lead(double x) noexcept {
  return Expansion{x}.lead();
}

// 10^k for k <= 38, all that 128 bits hold.
constexpr std::array<uint128, 39> powers_of_ten = powers_of<uint128, 39>(10);

[[nodiscard]] constexpr int bit_width(uint128 v) noexcept {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  const auto low = static_cast<std::uint64_t>(v);
  return high != 0 ? 64 + static_cast<int>(std::bit_width(high))
                   : static_cast<int>(std::bit_width(low));
}

// The powers of ten 10^k that power_ceilings holds, for k from -22 to 22.
constexpr int ceilings_from = -22;
constexpr int ceilings_to = 22;

[[nodiscard]] constexpr std::size_t ceiling_index(int k) noexcept {
  return static_cast<std::size_t>(k - ceilings_from);
}

// Whether a positive normal d is at least 10^-j, for 0 < j <= 22: with d = M * 2^E, whether
// M * 10^j >= 2^-E, both below 2^127 for the d near 10^-j that this is asked about.
[[nodiscard]] constexpr bool reaches_inverse_power(double d, int j) noexcept {
  const auto [M, E] = split(d);
  return uint128{M} * powers_of_ten[static_cast<std::size_t>(j)] >= (uint128{1} << -E);
}

[[nodiscard]] constexpr double next_double(double d, int step) noexcept {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(d) + static_cast<std::uint64_t>(step));
}

// For each k, the least double at or above 10^k. A double x is at least 10^k exactly when it
// reaches that double, since no double lies between the two. 10^k itself for k >= 0 (5^22
// is below 2^53, so each product is exact); for k < 0 the quotient 1 / 10^-k, moved to the
// neighbouring double while the exact comparison says so.
constexpr std::array<double, ceilings_to - ceilings_from + 1> power_ceilings = [] {
  std::array<double, ceilings_to - ceilings_from + 1> ceilings{};
  double power = 1;
  for (int k = 0; k <= ceilings_to; ++k, power *= 10) ceilings.at(ceiling_index(k)) = power;
  for (int j = 1; j <= -ceilings_from; ++j) {
    double d = 1 / ceilings.at(ceiling_index(j));
    while (!reaches_inverse_power(d, j)) d = next_double(d, 1);
    while (reaches_inverse_power(next_double(d, -1), j)) d = next_double(d, -1);
    ceilings.at(ceiling_index(-j)) = d;
  }
  return ceilings;
}();

// A finite x >= 0 as m * 2^e, with its leading decimal place and its rounding at any place.
// Where 128-bit integers hold the numbers involved, both are found by exact integer
// arithmetic (the shortcut); otherwise from the decimal expansion (the simple path, whose
// 767-digit text costs a hundred times more). Both are exact, so they agree.
class Exact {
 public:
  explicit Exact(double x) noexcept : Exact(x, split(x)) {}

  // The power of ten of the leading digit, 0 for x = 0. x lies in [2^b, 2^(b+1)), so its
  // leading place is floor(b * log10(2)) or one more (78913 / 2^18 is log10(2) closely
  // enough for every binary exponent of a double); one exact comparison settles it.
  [[nodiscard]] int lead() const noexcept {
    if (m_ == 0) return 0;
    const int b = e_ + static_cast<int>(std::bit_width(m_)) - 1;
    const int low = (b * 78913) >> 18;
    return reaches(low + 1) ? low + 1 : low;
  }

  // Whether x >= 10^k.
  [[nodiscard]] bool reaches(int k) const noexcept {
    // The shortcut: a comparison of doubles, exact by the table's construction.
    if (k >= ceilings_from && k <= ceilings_to) return x_ >= power_ceilings[ceiling_index(k)];
    if (m_ == 0) return false;
    if (const std::optional<bool> at_least = at_least_power(k)) return *at_least;
    return expanded_lead(x_) >= k;
  }

  // x rounded at 10^place with ties to even. Requires at most 19 digits at or above the
  // place.
  [[nodiscard]] Scaled round_at(int place) const noexcept {
    if (m_ == 0) return {0, place};
    // The common case, written out so that no std::optional passes through memory: a
    // place from 10^0 to 10^-19 and an x with binary fractional digits. x * 10^-place is
    // then m * 10^-place / 2^-e, a product of two 64-bit numbers (below 2^117) shifted
    // right by 1 to 127 bits.
    if (place <= 0 && place > -20 && e_ < 0 && e_ > -128) {
      const uint128 scaled = uint128{m_} * powers_of_ten_64[static_cast<std::size_t>(-place)];
      const uint128 quotient = shifted_to_even(scaled, -e_);
      if ((quotient >> 64) == 0) return {static_cast<std::uint64_t>(quotient), place};
    }
    if (const std::optional<std::uint64_t> digits = quotient_rounded(place)) {
      return {*digits, place};
    }
    return round_digits(x_, place);
  }

 private:
  // Whether 10^k <= x, when 128 bits decide it.
  [[nodiscard]] std::optional<bool> at_least_power(int k) const noexcept {
    if (k >= 0) {
      if (k >= static_cast<int>(powers_of_ten.size())) return std::nullopt;
      const uint128 power = powers_of_ten.at(static_cast<std::size_t>(k));
      if (e_ >= 0) {
        if (e_ > 74) return std::nullopt;
        return (uint128{m_} << e_) >= power;
      }
      if (bit_width(power) - e_ > 127) return std::nullopt;
      return uint128{m_} >= (power << -e_);
    }
    // x >= 10^k, k < 0, is m * 10^-k >= 2^-e; m * 10^-k < 2^127 for -k <= 22.
    if (-k > 22) return std::nullopt;
    const uint128 scaled = uint128{m_} * powers_of_ten.at(static_cast<std::size_t>(-k));
    if (e_ >= 0) return true;
    if (-e_ >= 127) return false;
    return scaled >= (uint128{1} << -e_);
  }

  // x / 10^place rounded to an integer with ties to even, when 128 bits hold it exactly:
  // x * 10^-place = m * 10^-place / 2^-e for a place <= 0, m * 2^e / 10^place above.
  [[nodiscard, gnu::noinline]] std::optional<std::uint64_t> quotient_rounded(
      int place) const noexcept {
    uint128 numerator = m_;
    uint128 denominator = 1;
    if (place <= 0) {
      if (-place > 22) return std::nullopt;
      numerator *= powers_of_ten.at(static_cast<std::size_t>(-place));  // below 2^127
      // A power of two divides: shifts instead of a division.
      if (e_ < 0) return shifted_rounded(numerator, -e_);
    } else {
      if (place >= static_cast<int>(powers_of_ten.size())) return std::nullopt;
      denominator = powers_of_ten.at(static_cast<std::size_t>(place));
    }
    if (e_ >= 0) {
      if (bit_width(numerator) + e_ > 127) return std::nullopt;
      numerator <<= e_;
    } else {
      if (bit_width(denominator) - e_ > 127) return std::nullopt;
      denominator <<= -e_;
    }
    uint128 quotient = numerator / denominator;
    const uint128 rest = numerator % denominator;
    // Both below 2^127, so twice the rest does not overflow.
    if (2 * rest > denominator || (2 * rest == denominator && (quotient & 1) != 0)) ++quotient;
    return fitting(quotient);
  }

  // numerator / 2^shift rounded with ties to even, for numerator < 2^127 and shift > 0.
  [[nodiscard]] static std::optional<std::uint64_t> shifted_rounded(uint128 numerator,
                                                                    int shift) noexcept {
    if (shift >= 127) {
      // Below a half, unless numerator reaches 2^(shift - 1).
      if (bit_width(numerator) < shift) return 0;
      return std::nullopt;
    }
    return fitting(shifted_to_even(numerator, shift));
  }

  [[nodiscard]] static std::optional<std::uint64_t> fitting(uint128 n) noexcept {
    if ((n >> 64) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(n);
  }

  Exact(double x, Binary b) noexcept : x_(x), m_(b.m), e_(b.e) {}

  double x_;
  std::uint64_t m_;
  int e_;
};

// Writes n with at least `width` digits, leading zeros added.
char* write_padded(std::uint64_t n, int width, char* out) noexcept {
  return write_digits(n, std::max(count_digits(n), width), out);
}

// Writes digits * 10^place in fixed point: no point at a place of 1 or coarser, otherwise
// -place decimals. May leave up to write_fixed_scratch scratch bytes after the text.
constexpr std::size_t write_fixed_scratch = 7;
char* write_fixed(Scaled s, char* out) noexcept {
  // The common case, at most 8 digits and fewer than 8 decimals: the eight digits of s.digits with
  // its leading zeros hold all that is written, whole part and decimals, so both are
  // copies of 8 bytes from them (the text ends where its length says; after it are
  // scratch bytes).
  if (s.digits < 100'000'000 && s.place <= 0 && s.place > -8) {
    std::array<char, 16> eight{};  // the second copy reads up to 7 bytes past the digits
    write_eight(static_cast<std::uint32_t>(s.digits), eight.data());
    const int decimals = -s.place;
    const int whole = std::max(count_digits(s.digits) - decimals, 1);
    // whole + decimals is at most 8, so the copy starts inside the digits.
    std::memcpy(out, eight.data() + (8 - decimals - whole), 8);
    if (decimals == 0) return out + whole;
    out[whole] = '.';
    std::memcpy(out + whole + 1, eight.data() + (8 - decimals), 8);
    return out + whole + 1 + decimals;
  }
  if (s.place >= 0) {
    out = write_padded(s.digits, 1, out);
    if (s.digits != 0) {
      for (int n = 0; n < s.place; ++n) *out++ = '0';
    }
    return out;
  }
  const int decimals = -s.place;
  if (decimals >= static_cast<int>(powers_of_ten_64.size())) {
    // 64 bits hold fewer than 20 digits: all of them are decimals.
    out = write_text("0.", out);
    for (int n = static_cast<int>(powers_of_ten_64.size()); n < decimals; ++n) *out++ = '0';
    return write_padded(s.digits, static_cast<int>(powers_of_ten_64.size()), out);
  }
  // From the end: the decimals, the point, the whole part (at least "0"). Peeling the
  // digits off one pair at a time divides by 100 only, not by 10^decimals.
  const int whole = std::max(count_digits(s.digits) - decimals, 1);
  char* const end = out + whole + 1 + decimals;
  char* p = end;
  std::uint64_t n = s.digits;
  if (decimals % 2 != 0) {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  for (int k = decimals / 2; k > 0; --k, n /= 100) write_pair(n % 100, p -= 2);
  *--p = '.';
  write_digits(n, whole, out);
  return end;
}

// Writes "e+07" as printf does: a sign and at least two digits.
char* write_exponent(int exponent, char* out) noexcept {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const auto magnitude = static_cast<std::uint64_t>(std::abs(exponent));
  return write_digits(magnitude, magnitude < 100 ? 2 : 3, out);
}

[[nodiscard]] Scaled relative(Scaled s, int exponent) noexcept {
  return {s.digits, s.place - exponent};
}

// Values from 1e6 on, and places finer than 1e-6, are written with an exponent.
[[nodiscard]] bool needs_exponent(Scaled s) noexcept {
  return (s.digits != 0 && lead(s) >= 6) || s.place < -6;
}

// Whether a text from `out` to `end`, with the scratch bytes that write_fixed() may leave after
// it, kept within the `room` bytes given.
[[nodiscard, maybe_unused]] bool within(const char* out, const char* end,
                                        std::size_t room) noexcept {
  return end >= out && static_cast<std::size_t>(end - out) + write_fixed_scratch <= room;
}

char* write_rounded(double value, double uncertainty, char* out) noexcept {
  const double u = std::abs(uncertainty);
  if (!std::isfinite(value) || !std::isfinite(u) || u == 0) {
    out = format_shortest(value, out);
    out = write_text(" +/- ", out);
    return u == 0 ? write_text("0", out) : format_shortest(u, out);
  }
  const Exact exact_u{u};
  Scaled U = exact_u.round_at(exact_u.lead() - 1);
  // 9.96 rounds to 10.0: three digits, so the place moves up and the digits are two again.
  if (U.digits >= 100) U = exact_u.round_at(U.place + 1);

  const Exact exact_x{std::abs(value)};
  int place = U.place;
  // More than 17 digits (from 10^(place + 17) up) would only show the binary expansion of
  // the double.
  if (exact_x.reaches(place + 17)) place = exact_x.lead() - 16;
  Scaled X = exact_x.round_at(place);
  if (X.digits >= powers_of_ten_64[17]) X = {X.digits / 10, X.place + 1};

  const bool negative = value < 0 && X.digits != 0;
  if (!needs_exponent(X) && !needs_exponent(U) && X.place == U.place) {
    if (negative) *out++ = '-';
    out = write_fixed(X, out);
    out = write_text(" +/- ", out);
    return write_fixed(U, out);
  }
  const int exponent = X.digits != 0 ? lead(X) : lead(U);
  *out++ = '(';
  if (negative) *out++ = '-';
  out = write_fixed(relative(X, exponent), out);
  out = write_text(" +/- ", out);
  out = write_fixed(relative(U, exponent), out);
  *out++ = ')';
  return write_exponent(exponent, out);
}

char* write_significant(double x, int digits, char* out) noexcept {
  if (!std::isfinite(x)) return format_shortest(x, out);
  if (x == 0) return write_text("0", out);
  const Exact exact{std::abs(x)};
  const int lead_x = exact.lead();
  int place = lead_x - digits + 1;
  if (place > 0 && lead_x < 6) place = 0;
  Scaled X = exact.round_at(place);
  const bool carried = count_digits(X.digits) > lead_x - place + 1;
  if (carried && count_digits(X.digits) > digits) X = {X.digits / 10, X.place + 1};
  if (x < 0) *out++ = '-';
  if (!needs_exponent(X)) return write_fixed(X, out);
  const int exponent = lead(X);
  out = write_fixed(relative(X, exponent), out);
  return write_exponent(exponent, out);
}

}  // namespace

char* format_rounded(double value, double uncertainty, char* out) noexcept {
  char* const end = write_rounded(value, uncertainty, out);
  assert(within(out, end, rounded_max));
  return end;
}

char* format_significant(double x, int digits, char* out) noexcept {
  assert(digits >= 1 && digits <= 17);
  char* const end = write_significant(x, digits, out);
  assert(within(out, end, shortest_max));
  return end;
}

}  // namespace numbers
