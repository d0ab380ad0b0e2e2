// Pieces of text that several formats build their lines from.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "numbers/digits.hpp"
#include "numbers/fixed.hpp"
#include "numbers/rounding.hpp"
#include "numbers/shortest.hpp"

namespace formats {

// A text without its leading blanks: a quantity's name from its aligned label ("R", "1/R"),
// a unit from its text after a number.
[[nodiscard]] constexpr std::string_view trimmed(std::string_view text) noexcept {
  return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

// The texts of single numbers that the lines are built from, by their short names.
using numbers::fixed_max;
using numbers::format_fixed;
using numbers::format_rounded;
using numbers::format_shortest;
using numbers::format_shortest_long;
using numbers::format_significant;
using numbers::rounded_max;
using numbers::shortest_max;
using numbers::write_integer;
using numbers::write_text;

// A short constant text padded to N bytes, so that a line copies it by one move of fixed
// length (the room reserved for the line reaches past it) instead of a call. Built from the
// pieces given, one after the other; they must fit in N bytes.
template <std::size_t N>
struct PaddedText {
  std::array<char, N> bytes{};
  std::size_t size = 0;

  constexpr PaddedText() = default;
  constexpr explicit PaddedText(std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) {
      for (const char c : piece) bytes.at(size++) = c;
    }
  }
  // Copies all N bytes to `out`; returns the end of the text there.
  char* write(char* out) const noexcept {
    std::memcpy(out, bytes.data(), N);
    return out + size;
  }
};

// Writes the json key `"key":`; returns the end of it.
inline char* write_key(std::string_view key, char* out) noexcept {
  *out++ = '"';
  out = write_text(key, out);
  return write_text("\":", out);
}

// Writes a count in decimal (write_integer: `out` needs room for 20 bytes, or 2 for n < 10).
inline char* write_count(std::uint64_t n, char* out) noexcept { return write_integer(n, out); }

// Appends n in decimal.
inline void append_count(std::string& text, std::uint64_t n) {
  std::array<char, 20> digits;
  text.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr);
}

// Appends the shortest text that reads back as x (format_shortest).
inline void append_shortest(std::string& text, double x) {
  std::array<char, shortest_max> digits;
  text.append(digits.data(), format_shortest(x, digits.data()));
}

// Appends x as printf("%f") writes it (format_fixed).
inline void append_fixed(std::string& text, double x) {
  std::array<char, fixed_max> digits;
  text.append(digits.data(), format_fixed(x, digits.data()));
}

}  // namespace formats
