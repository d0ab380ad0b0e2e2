// Pieces of text that several formats build their lines from.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "formats/fixed.hpp"
#include "formats/shortest.hpp"

namespace formats {

// A quantity's name, its aligned label without the blanks that align it: "R", "1/R".
[[nodiscard]] constexpr std::string_view plain_name(std::string_view aligned) noexcept {
  return aligned.substr(aligned.find_first_not_of(' '));
}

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

// Appends n in decimal.
inline void append_count(std::string& text, std::uint64_t n) {
  std::array<char, 20> digits;  // not cleared
  text.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr);
}

// Appends the shortest text that reads back as x (format_shortest).
inline void append_shortest(std::string& text, double x) {
  std::array<char, shortest_max> digits;  // not cleared
  text.append(digits.data(), format_shortest(x, digits.data()));
}

// Appends x as printf("%f") writes it (format_fixed).
inline void append_fixed(std::string& text, double x) {
  std::array<char, fixed_max> digits;  // not cleared
  text.append(digits.data(), format_fixed(x, digits.data()));
}

}  // namespace formats
