// The fields of one cycle as the csv and json formats name and write them.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "arithmetic/quantities.hpp"
#include "formats/format.hpp"
#include "numbers/shortest.hpp"

namespace formats {

// The two fields that open every row: the run's identifier and its start time.
inline constexpr std::array<std::string_view, 2> run_names{"run", "started"};

// The three counts that follow: the cycle number and its first and last input line.
inline constexpr std::array<std::string_view, 3> count_names{"cycle", "first_line", "last_line"};

// The four fields that close every row, after all others: the bench that gave it.
inline constexpr std::array<std::string_view, 4> bench_names{"ustep", "istep", "izero", "sources"};

// The texts of the bench fields of `layout`, in the order of bench_names: ustep, istep and
// izero in the shortest form that reads back as the same double ("inf", "nan" if not
// finite), and the sources as "KEY:u" in their order joined by ';', u in the same form:
// "U1:1.5;I1:0.05;U2:1.5;I2:0.05". None holds a character that csv or json would quote.
[[nodiscard]] std::array<std::string, bench_names.size()> bench_texts(const Layout& layout);

// Whether `text` can stand in a csv field or a json string as it is: printable ASCII with
// no comma, quote or backslash.
[[nodiscard]] constexpr bool needs_no_quoting(std::string_view text) noexcept {
  return std::ranges::all_of(
      text, [](char c) { return c >= ' ' && c <= '~' && c != ',' && c != '"' && c != '\\'; });
}

// The text of a number written by format_shortest(), or "null" if it is not finite and
// `null` is set, kept for as long as the number stays the same, such as a reading's
// uncertainty on a bench whose sources do not depend on the readings.
class CachedText {
 public:
  CachedText() noexcept = default;
  explicit CachedText(bool null) noexcept : null_(null) {}
  // Writes the text of x to `out`, which has room for shortest_max bytes (all of them may be
  // written); returns the end of the text.
  char* write(double x, char* out) noexcept {
    if (!same(x)) make(x);
    std::memcpy(out, bytes_.data(), bytes_.size());
    return out + size_;
  }

 private:
  [[nodiscard]] bool same(double x) const noexcept {
    // Bit for bit: -0 is not 0, and a NaN is the same NaN.
    return size_ > 0 && std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(x_);
  }
  void make(double x) noexcept;

  bool null_ = false;
  double x_ = 0;
  std::array<char, numbers::shortest_max> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace formats
