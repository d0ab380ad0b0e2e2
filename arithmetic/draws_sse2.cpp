// The draws on 2 lanes of 128-bit registers, compiled for the x86-64 baseline.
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

// Supplies the 128-bit vector types and the two operations, square root and comparison, with which
// kernels() is instantiated here for two lanes.
struct L {
  using U = std::uint64_t __attribute__((vector_size(16)));
  using F = double __attribute__((vector_size(16)));
  static constexpr std::size_t width = 2;
  [[nodiscard]] static F root(F x) noexcept {
    return std::bit_cast<F>(_mm_sqrt_pd(std::bit_cast<__m128d>(x)));
  }
  // Each lane becomes all ones where a < b and zero elsewhere, also for NaN, so a = {1, 3}, b =
  // {2, 2} gives {~0, 0}.
  [[nodiscard]] static U below(F a, F b) noexcept { return std::bit_cast<U>(a < b); }
};

#include "arithmetic/draws_kernel.hpp"

}  // namespace

Kernels sse2_kernels() noexcept { return kernels<L>(); }

}  // namespace arithmetic::draws_detail
