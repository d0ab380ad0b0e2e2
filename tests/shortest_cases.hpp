// The families of doubles on which format_shortest() and its two shortcuts are compared with
// std::to_chars, shared by the normal test and the long one.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "numbers/shortest.hpp"

namespace shortest_cases {

// The bytes from begin to end.
inline std::string_view text_of(const char* begin, const char* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}

// How many doubles each shortcut took.
struct Taken {
  std::uint64_t short_numbers = 0;  // format_short
  std::uint64_t long_numbers = 0;   // format_long
};

// What format_shortest, format_shortest_long and the two shortcuts wrote against
// std::to_chars, if any differs; counts the doubles each shortcut took. Compares bytes in
// place, as it runs millions of times in a debug build.
inline std::optional<std::string> mismatch(double x, Taken& taken) {
  using Writer = char* (*)(double, char*) noexcept;
  struct Path {
    const char* name;
    Writer write;
    std::uint64_t* taken;
  };
  const std::array<Path, 4> paths{{{"format_shortest", numbers::format_shortest, nullptr},
                                   {"format_shortest_long", numbers::format_shortest_long, nullptr},
                                   {"format_short", numbers::format_short, &taken.short_numbers},
                                   {"format_long", numbers::format_long, &taken.long_numbers}}};
  std::array<char, numbers::shortest_max> expected;
  const char* expected_end =
      std::to_chars(expected.data(), expected.data() + expected.size(), x).ptr;
  if (std::isnan(x)) {
    expected_end = std::string_view{"nan"}.copy(expected.data(), 3) + expected.data();
  }
  const std::string_view want{expected.data(),
                              static_cast<std::size_t>(expected_end - expected.data())};
  std::string wrong;
  for (const Path& path : paths) {
    std::array<char, numbers::shortest_max> text;
    text.fill('#');
    const char* const end = path.write(x, text.data());
    // A shortcut that does not take x writes nothing.
    if (end == nullptr && path.taken != nullptr) {
      if (!std::all_of(text.begin(), text.end(), [](char c) { return c == '#'; })) {
        wrong += std::string{wrong.empty() ? "" : ", "} + path.name + " declined but wrote";
      }
      continue;
    }
    if (path.taken != nullptr) ++*path.taken;
    if (end != nullptr && text_of(text.data(), end) == want) continue;
    wrong += std::string{wrong.empty() ? "" : ", "} + path.name + " wrote " +
             (end == nullptr ? std::string{"nothing"} : std::string{text_of(text.data(), end)});
  }
  if (wrong.empty()) return std::nullopt;
  std::array<char, 32> bits;
  const char* const bits_end =
      std::to_chars(bits.data(), bits.data() + bits.size(), std::bit_cast<std::uint64_t>(x), 16)
          .ptr;
  return "x = 0x" + std::string{text_of(bits.data(), bits_end)} + " (" + std::string{want} +
         "): " + wrong;
}

// Calls check(x) for: n / 10^k (the double nearest that decimal) for every n up to
// `decimals` and k from 0 to `places`; `random` random bit patterns; `random` random
// decimals of 14 to 17 significant digits scaled by 10^-22 to 10^22, the edge of the fast
// path; the values on and beside the switch between fixed and scientific form and the fast
// path's range (powers of ten from 1e-9 to 1e22, 123456789012345678); `random` random
// doubles of every binary exponent from 2^-40 to 2^60, the long shortcut's range and beyond,
// and the powers of two there, whose neighbour below is nearer than the one above, with
// their neighbours; zeros, subnormals, the largest double and the infinities. Every value
// also negated.
template <class Check>
void for_each_case(std::uint64_t seed, std::uint64_t decimals, int places, std::uint64_t random,
                   Check check) {
  const auto both = [&check](double x) {
    check(x);
    check(-x);
  };
  constexpr std::array<double, 23> powers{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  for (int k = 0; k <= places; ++k) {
    const double scale = powers.at(static_cast<std::size_t>(k));
    for (std::uint64_t n = 1; n <= decimals; ++n) both(static_cast<double>(n) / scale);
  }
  std::mt19937_64 bits{seed};
  for (std::uint64_t i = 0; i < random; ++i) check(std::bit_cast<double>(bits()));
  std::uniform_int_distribution<std::uint64_t> mantissa{10'000'000'000'000, 99'999'999'999'999'999};
  std::uniform_int_distribution<int> place{0, 22};
  for (std::uint64_t i = 0; i < random; ++i) {
    const auto n = static_cast<double>(mantissa(bits));
    const double scale = powers.at(static_cast<std::size_t>(place(bits)));
    both(n / scale);
    both(n * scale);
  }
  std::uniform_int_distribution<int> binary{-40, 60};
  for (std::uint64_t i = 0; i < random; ++i) {
    const auto fraction = std::bit_cast<double>((bits() >> 12) | 0x3ff0000000000000);
    both(std::ldexp(fraction, binary(bits)));
  }
  const auto beside = [&both](double x) {
    double below = x;
    double above = x;
    both(x);
    for (int i = 0; i < 64; ++i) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, std::numeric_limits<double>::infinity());
      both(below);
      both(above);
    }
  };
  for (const double x : powers) {
    beside(x);
    beside(1 / x);
  }
  for (int b = -40; b <= 60; ++b) beside(std::ldexp(1.0, b));
  for (const double x : {1e-9,
                         1e-8,
                         1e-7,
                         1e-6,
                         5e-5,
                         1e-5,
                         1e-4,
                         0.0001,
                         0.00012,
                         1e15 - 1,
                         999999999999999.9,
                         123456789012345.0,
                         123456789012345678.0,
                         0.5,
                         0.05,
                         4.5,
                         12.25,
                         3.0,
                         0.1,
                         0.3,
                         1.0 / 3,
                         0x1p-33,
                         0x1p53,
                         9007199254740992.0,
                         99999999999999984.0}) {
    beside(x);
  }
  both(0.0);
  beside(std::numeric_limits<double>::denorm_min());
  beside(std::numeric_limits<double>::min());
  beside(std::numeric_limits<double>::max());
  for (std::uint64_t i = 0; i < 1000; ++i) both(std::bit_cast<double>(bits() >> 12));
  both(std::numeric_limits<double>::infinity());
  check(std::numeric_limits<double>::quiet_NaN());
}

}  // namespace shortest_cases
