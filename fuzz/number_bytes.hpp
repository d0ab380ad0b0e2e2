// The doubles of a fuzz input: its bytes taken eight at a time, every bit pattern a double.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzzing {

inline void require(bool property) {
  if (!property) std::abort();
}

// The doubles whose bit patterns are the input's whole 8-byte groups, in order.
inline std::vector<double> doubles_of(const std::uint8_t* data, std::size_t size) {
  std::vector<double> xs(size / 8);
  for (std::size_t n = 0; n < xs.size(); ++n) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, data + (8 * n), 8);
    xs[n] = std::bit_cast<double>(bits);
  }
  return xs;
}

}  // namespace fuzzing
