// Rounding on the exact decimal expansion of a double, which std::to_chars writes in full
// when asked for enough digits.
#include "formats/rounding.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace formats {
namespace {

// A double has at most 767 significant decimal digits.
constexpr int exact_digits = 767;

// The exact decimal expansion of a finite x >= 0: digit(k) is the digit at 10^(lead - k).
class Exact {
 public:
  explicit Exact(double x) noexcept {
    const char* const end = std::to_chars(text_.data(), text_.data() + text_.size(), x,
                                          std::chars_format::scientific, exact_digits - 1)
                                .ptr;
    // "d.ddd...e+XX": the exponent follows the digits.
    const char* e = text_.data() + 2 + (exact_digits - 1);
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, lead_);
  }
  [[nodiscard]] int lead() const noexcept { return lead_; }
  [[nodiscard]] int digit(int k) const noexcept {
    if (k < 0 || k >= exact_digits) return 0;
    return text_.at(static_cast<std::size_t>(k == 0 ? 0 : k + 1)) - '0';
  }

 private:
  std::array<char, exact_digits + 16> text_{};
  int lead_ = 0;
};

// A rounded number: `digits` * 10^place.
struct Scaled {
  std::uint64_t digits;
  int place;
};

[[nodiscard]] int count_digits(std::uint64_t m) noexcept {
  int count = 1;
  for (; m >= 10; m /= 10) ++count;
  return count;
}

// The power of ten of the leading digit; requires s.digits != 0.
[[nodiscard]] int lead(Scaled s) noexcept { return count_digits(s.digits) - 1 + s.place; }

// x rounded at 10^place with ties to even. Requires at most 19 digits at or above the place.
[[nodiscard]] Scaled round_at(const Exact& x, int place) noexcept {
  const int kept = x.lead() - place + 1;
  // Below a tenth of the place, the value is less than half of it.
  if (kept < 0) return {0, place};
  std::uint64_t m = 0;
  for (int k = 0; k < kept; ++k) m = m * 10 + static_cast<std::uint64_t>(x.digit(k));
  const int next = x.digit(kept);
  bool rest = false;
  for (int k = kept + 1; k < exact_digits && !rest; ++k) rest = x.digit(k) != 0;
  if (next > 5 || (next == 5 && (rest || m % 2 == 1))) ++m;
  return {m, place};
}

char* write_text(std::string_view text, char* out) noexcept {
  return text.copy(out, text.size()) + out;
}

// Writes digits * 10^place in fixed point: no point at a place of 1 or coarser, otherwise
// -place decimals.
char* write_fixed(Scaled s, char* out) noexcept {
  std::array<char, 20> text{};
  const char* end = std::to_chars(text.data(), text.data() + text.size(), s.digits).ptr;
  const auto count = static_cast<int>(end - text.data());
  if (s.place >= 0) {
    out = write_text({text.data(), end}, out);
    if (s.digits != 0) {
      for (int n = 0; n < s.place; ++n) *out++ = '0';
    }
    return out;
  }
  const int decimals = -s.place;
  if (count <= decimals) {
    out = write_text("0.", out);
    for (int n = count; n < decimals; ++n) *out++ = '0';
    return write_text({text.data(), end}, out);
  }
  const int whole = count - decimals;
  out = write_text({text.data(), static_cast<std::size_t>(whole)}, out);
  *out++ = '.';
  return write_text({text.data() + whole, end}, out);
}

// Writes "e+07" as printf does: a sign and at least two digits.
char* write_exponent(int exponent, char* out) noexcept {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) *out++ = '0';
  return std::to_chars(out, out + 4, magnitude).ptr;
}

[[nodiscard]] Scaled relative(Scaled s, int exponent) noexcept {
  return {s.digits, s.place - exponent};
}

// Values from 1e6 on, and places finer than 1e-6, are written with an exponent.
[[nodiscard]] bool needs_exponent(Scaled s) noexcept {
  return (s.digits != 0 && lead(s) >= 6) || s.place < -6;
}

}  // namespace

char* format_shortest(double x, char* out) noexcept {
  if (std::isnan(x)) return write_text("nan", out);
  return std::to_chars(out, out + shortest_max, x).ptr;
}

char* format_rounded(double value, double uncertainty, char* out) noexcept {
  const double u = std::abs(uncertainty);
  if (!std::isfinite(value) || !std::isfinite(u) || u == 0) {
    out = format_shortest(value, out);
    out = write_text(" +/- ", out);
    return u == 0 ? write_text("0", out) : format_shortest(u, out);
  }
  const Exact exact_u{u};
  Scaled U = round_at(exact_u, exact_u.lead() - 1);
  // 9.96 rounds to 10.0: three digits, so the place moves up and the digits are two again.
  if (U.digits >= 100) U = round_at(exact_u, U.place + 1);

  const Exact exact_x{std::abs(value)};
  int place = U.place;
  // More than 17 digits would only show the binary expansion of the double.
  if (value != 0 && exact_x.lead() - place + 1 > 17) place = exact_x.lead() - 16;
  Scaled X = round_at(exact_x, place);
  if (count_digits(X.digits) > 17) X = {X.digits / 10, X.place + 1};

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

char* format_significant(double x, int digits, char* out) noexcept {
  if (!std::isfinite(x)) return format_shortest(x, out);
  if (x == 0) return write_text("0", out);
  const Exact exact{std::abs(x)};
  int place = exact.lead() - digits + 1;
  if (place > 0 && exact.lead() < 6) place = 0;
  Scaled X = round_at(exact, place);
  const bool carried = count_digits(X.digits) > exact.lead() - place + 1;
  if (carried && count_digits(X.digits) > digits) X = {X.digits / 10, X.place + 1};
  if (x < 0) *out++ = '-';
  if (!needs_exponent(X)) return write_fixed(X, out);
  const int exponent = lead(X);
  out = write_fixed(relative(X, exponent), out);
  return write_exponent(exponent, out);
}

}  // namespace formats
