// The draws on 4 lanes of 256-bit registers, compiled for -mavx2 (see CMakeLists.txt).
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "arithmetic/draws.hpp"
#include "arithmetic/draws_paths.hpp"

namespace arithmetic::draws_detail {
namespace {

// Gives the kernel templates included below their 256-bit vectors, square root and comparison;
// normal_steps and uniform_steps then cover the eight lanes in two passes, first = 0 and 4.
struct L {
  using U = std::uint64_t __attribute__((vector_size(32)));
  using F = double __attribute__((vector_size(32)));
  static constexpr std::size_t width = 4;
  [[nodiscard]] static F root(F x) noexcept {
    return std::bit_cast<F>(_mm256_sqrt_pd(std::bit_cast<__m256d>(x)));
  }
  // Comparing vectors gives signed integers, -1 where true, so the cast keeps the all-ones mask
  // that select needs and whose low bit log_unit adds to the exponent.
  [[nodiscard]] static U below(F a, F b) noexcept { return std::bit_cast<U>(a < b); }
};

#include "arithmetic/draws_kernel.hpp"

}  // namespace

Kernels avx2_kernels() noexcept { return kernels<L>(); }

}  // namespace arithmetic::draws_detail
