// The reference that numbers/rounding is compared with, in its tests and its fuzz target.
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// An independent rounding: the rules of format_rounded() and format_significant() applied to the
// exact decimal value of each double, held as a string of digits (std::to_chars's fixed form with
// every decimal). Its rounding shares no arithmetic with the formatter, which rounds with 128-bit
// integers where they hold the numbers and on std::to_chars's scientific text elsewhere.
namespace reference {

// A decimal number: its digits without leading zeros ("" for 0), the first at 10^lead.
struct Decimal {
  std::string digits;
  int lead = 0;
};

// The exact value of a finite x >= 0. x = m * 2^e with m odd has -e decimals (none for
// e >= 0), and std::to_chars in fixed form with that many writes all of them.
inline Decimal exact(double x) {
  if (x == 0) return {};
  int binary_exponent = 0;
  const double fraction = std::frexp(x, &binary_exponent);
  auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int e = binary_exponent - 53 + std::countr_zero(m);
  std::vector<char> text(1200);
  const char* const end = std::to_chars(text.data(), text.data() + text.size(), x,
                                        std::chars_format::fixed, std::max(-e, 0))
                              .ptr;
  std::string all(text.data(), static_cast<std::size_t>(end - text.data()));
  const std::size_t point = std::min(all.find('.'), all.size());
  if (point < all.size()) all.erase(point, 1);
  const std::size_t first = all.find_first_not_of('0');
  return {all.substr(first), static_cast<int>(point) - 1 - static_cast<int>(first)};
}

// An integer in decimal with a power of ten: digits * 10^place, digits "0" for zero.
struct Scaled {
  std::string digits;
  int place;
};

// Adds one to a string of decimal digits.
inline std::string incremented(std::string n) {
  for (auto k = n.size(); k-- > 0;) {
    if (n[k] != '9') {
      ++n[k];
      return n;
    }
    n[k] = '0';
  }
  return "1" + n;
}

// x rounded at 10^place, ties to even.
inline Scaled round_at(const Decimal& x, int place) {
  const int kept = x.lead - place + 1;
  const auto digit = [&](int k) {
    return k >= 0 && k < static_cast<int>(x.digits.size()) ? x.digits[static_cast<std::size_t>(k)]
                                                           : '0';
  };
  std::string head;
  for (int k = 0; k < kept; ++k) head += digit(k);
  const char next = digit(std::max(kept, -1));
  bool rest = false;
  for (int k = std::max(kept + 1, 0); k < static_cast<int>(x.digits.size()); ++k) {
    rest = rest || x.digits[static_cast<std::size_t>(k)] != '0';
  }
  if (kept < 0) return {"0", place};  // below a tenth of the place
  const bool odd = !head.empty() && (head.back() - '0') % 2 == 1;
  if (next > '5' || (next == '5' && (rest || odd))) head = incremented(head);
  const std::size_t first = head.find_first_not_of('0');
  return {first == std::string::npos ? "0" : head.substr(first), place};
}

inline int size(const Scaled& s) { return static_cast<int>(s.digits.size()); }
inline bool zero(const Scaled& s) { return s.digits == "0"; }
inline int lead(const Scaled& s) { return size(s) - 1 + s.place; }
inline bool needs_exponent(const Scaled& s) { return (!zero(s) && lead(s) >= 6) || s.place < -6; }

inline std::string fixed(Scaled s) {
  if (s.place >= 0) {
    return zero(s) ? "0" : s.digits + std::string(static_cast<std::size_t>(s.place), '0');
  }
  const auto decimals = static_cast<std::size_t>(-s.place);
  if (s.digits.size() <= decimals) s.digits.insert(0, decimals + 1 - s.digits.size(), '0');
  s.digits.insert(s.digits.size() - decimals, 1, '.');
  return s.digits;
}

inline std::string exponent_text(int exponent) {
  const std::string magnitude = std::to_string(std::abs(exponent));
  return std::string{"e"} + (exponent < 0 ? '-' : '+') + (magnitude.size() < 2 ? "0" : "") +
         magnitude;
}

// format_rounded() for a finite value and a finite, nonzero uncertainty.
inline std::string rounded(double value, double uncertainty) {
  const Decimal u = exact(std::abs(uncertainty));
  Scaled U = round_at(u, u.lead - 1);
  if (size(U) == 3) U = round_at(u, u.lead);  // 9.96 -> 10.0: two digits, one place up
  const Decimal x = exact(std::abs(value));
  int place = U.place;
  if (value != 0 && x.lead - place + 1 > 17) place = x.lead - 16;
  Scaled X = round_at(x, place);
  if (size(X) > 17) X = {X.digits.substr(0, 17), X.place + 1};  // a carry: the last is 0
  const std::string sign = value < 0 && !zero(X) ? "-" : "";
  if (!needs_exponent(X) && !needs_exponent(U) && X.place == U.place) {
    return sign + fixed(X) + " +/- " + fixed(U);
  }
  const int exponent = zero(X) ? lead(U) : lead(X);
  return "(" + sign + fixed({X.digits, X.place - exponent}) + " +/- " +
         fixed({U.digits, U.place - exponent}) + ")" + exponent_text(exponent);
}

// format_significant() for a finite x != 0.
inline std::string significant(double x, int digits) {
  const Decimal d = exact(std::abs(x));
  int place = d.lead - digits + 1;
  if (place > 0 && d.lead < 6) place = 0;
  Scaled X = round_at(d, place);
  if (size(X) > d.lead - place + 1 && size(X) > digits) {
    X = {X.digits.substr(0, X.digits.size() - 1), X.place + 1};
  }
  const std::string sign = x < 0 ? "-" : "";
  if (!needs_exponent(X)) return sign + fixed(X);
  const int exponent = lead(X);
  return sign + fixed({X.digits, X.place - exponent}) + exponent_text(exponent);
}

}  // namespace reference
