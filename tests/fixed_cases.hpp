// Doubles that "%f" formatting must get right, in families, and a check of one against the C
// library's printf; shared by the short check in the normal suite and the long one.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "numbers/fixed.hpp"

namespace fixed_cases {

inline std::string fixed(double x) {
  std::array<char, numbers::fixed_max> text{};
  return {text.data(), numbers::format_fixed(x, text.data())};
}

inline std::string printf_fixed(double x) {
  std::array<char, 400> text{};
  const int size = std::snprintf(text.data(), text.size(), "%f", x);
  return {text.data(), static_cast<std::size_t>(size)};
}

// |x| * 10^6 rounded as printf rounds it: its digits without the sign and the point.
inline std::uint64_t printf_micro_units(double x) {
  std::uint64_t units = 0;
  for (const char c : printf_fixed(x)) {
    if (c >= '0' && c <= '9') units = units * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return units;
}

// Compares the text with printf's and, where the integer paths apply, each path that
// answers with printf's digits. Returns a description of the first difference, or nothing.
inline std::optional<std::string> mismatch(double x) {
  if (std::isnan(x)) return std::nullopt;  // printf may write "-nan"; the tests pin "nan"
  const std::string ours = fixed(x);
  const std::string theirs = printf_fixed(x);
  std::array<char, 64> hex{};
  std::snprintf(hex.data(), hex.size(), "%a", x);
  if (ours != theirs) return std::string{hex.data()} + ": " + ours + " != printf " + theirs;
  namespace paths = numbers::fixed_paths;
  const std::optional<std::uint64_t> exact = paths::micro_units_exact(x);
  const std::optional<std::uint64_t> estimated = paths::micro_units_estimated(x);
  const bool in_exact_range = std::abs(x) < paths::exact_limit;
  if (exact.has_value() != in_exact_range) return std::string{hex.data()} + ": exact path range";
  if (!in_exact_range) {
    return estimated ? std::optional{std::string{hex.data()} + ": estimate out of range"}
                     : std::nullopt;
  }
  const std::uint64_t units = printf_micro_units(x);
  if (*exact != units) return std::string{hex.data()} + ": exact path " + std::to_string(*exact);
  if (estimated && *estimated != units) {
    return std::string{hex.data()} + ": estimate " + std::to_string(*estimated);
  }
  return std::nullopt;
}

// Calls visit(x) for about `scale` doubles of each family (4 * scale in all, plus the
// limits), drawn with `seed`:
// - random bit patterns, every kind of double;
// - every binary exponent from the smallest subnormal to the largest, with random mantissas;
// - exact ties of the sixth decimal (an odd number of 128ths, all of them below 9e12 are
//   doubles) in every binade where they exist, both those that round down and those that
//   round up to even, each with its neighbours one and two ulps either side;
// - doubles within a few ulps of a half-integer millionth, where the estimate's error
//   reaches the rounding boundary;
// - a few hundred ulps around the limits: 9e12 (exact path), 2^50 / 10^6 (estimate),
//   5e-7 (the first value that rounds to 0.000001), 2^52 and 2^53 (the last fractions);
// each also negated.
template <class Visit>
void for_each_case(std::uint64_t seed, std::uint64_t scale, Visit&& visit) {
  std::mt19937_64 rng{seed};
  const auto both_signs = [&](double x) {
    visit(x);
    visit(-x);
  };
  const auto neighbours = [&](double x, int ulps) {
    double up = x;
    double down = x;
    for (int n = 0; n < ulps; ++n) {
      up = std::nextafter(up, std::numeric_limits<double>::infinity());
      down = std::nextafter(down, 0.0);
      both_signs(up);
      both_signs(down);
    }
  };
  for (std::uint64_t n = 0; n < scale; ++n) visit(std::bit_cast<double>(rng()));

  constexpr int exponents = 1023 + 1074 + 1;
  for (std::uint64_t n = 0; n < scale; ++n) {
    const int exponent = -1074 + static_cast<int>(n % exponents);
    const double mantissa = 1 + static_cast<double>(rng() >> 12) * 0x1p-52;
    visit((n / exponents) % 2 == 0 ? std::ldexp(mantissa, exponent)
                                   : -std::ldexp(mantissa, exponent));
  }

  // Ties j / 128 with j odd; j = 1 mod 4 rounds down to even, j = 3 mod 4 up.
  for (std::uint64_t n = 0; n < scale / 10; ++n) {
    const int binade = static_cast<int>(n % 51);  // j in [2^binade, 2^(binade+1))
    const std::uint64_t low = std::uint64_t{1} << binade;
    std::uint64_t j = low + (rng() & (low - 1));
    j = (j & ~std::uint64_t{3}) | (n % 2 == 0 ? 1 : 3);
    const double x = static_cast<double>(j) / 128;
    if (x >= numbers::fixed_paths::exact_limit) continue;
    both_signs(x);
    neighbours(x, 2);
  }

  // (k + 1/2) / 10^6 rounded to a double lies within an ulp of the boundary.
  std::uniform_real_distribution<double> log_magnitude{-6, 12.9};
  for (std::uint64_t n = 0; n < scale / 10; ++n) {
    const double k = std::floor(std::pow(10.0, log_magnitude(rng)) * 1e6);
    const double x = (k + 0.5) / 1e6;
    both_signs(x);
    neighbours(x, 2);
  }

  for (const double limit : {numbers::fixed_paths::exact_limit,
                             numbers::fixed_paths::estimate_limit / 1e6, 5e-7, 0x1p52, 0x1p53}) {
    both_signs(limit);
    neighbours(limit, 200);
  }
}

}  // namespace fixed_cases
