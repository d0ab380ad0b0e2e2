// The fields of one cycle as the csv and json formats name and write them.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "arithmetic/quantities.hpp"
#include "formats/format.hpp"
#include "formats/shortest.hpp"

namespace formats {

// The three counts that open every row: the cycle number and its first and last input line.
inline constexpr std::array<std::string_view, 3> count_names{"cycle", "first_line", "last_line"};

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
    return size_ > 0 && std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(x_);
  }
  void make(double x) noexcept;

  bool null_ = false;
  double x_ = 0;
  std::array<char, shortest_max> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace formats
