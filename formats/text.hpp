// Pieces of text that several formats build their lines from.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/fixed.hpp"

namespace formats {

// The labels of the six derived quantities, right-aligned in four columns, in the order of
// arithmetic::Derived.
inline constexpr std::array<std::string_view, 6> aligned_labels{"dI/I", "dU/U", "   R",
                                                                " 1/R", "  ra", "  rv"};

// Appends n in decimal.
inline void append_count(std::string& text, std::uint64_t n) {
  std::array<char, 20> digits;  // not cleared
  text.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr);
}

// Appends x as printf("%f") writes it (format_fixed).
inline void append_fixed(std::string& text, double x) {
  std::array<char, fixed_max> digits;  // not cleared
  text.append(digits.data(), format_fixed(x, digits.data()));
}

}  // namespace formats
