// The draws on 8 lanes of 512-bit registers, compiled for -mavx512f (see CMakeLists.txt).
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

struct L {
  using U = std::uint64_t __attribute__((vector_size(64)));
  using F = double __attribute__((vector_size(64)));
  static constexpr std::size_t width = 8;
  [[nodiscard]] static F root(F x) noexcept {
    // The masked form with every lane set: g++ 12's _mm512_sqrt_pd trips its own
    // maybe-uninitialized warning.
    const auto v = std::bit_cast<__m512d>(x);
    return std::bit_cast<F>(_mm512_mask_sqrt_pd(v, 0xff, v));
  }
  [[nodiscard]] static U below(F a, F b) noexcept { return std::bit_cast<U>(a < b); }
};

#include "arithmetic/draws_kernel.hpp"

}  // namespace

Kernels avx512_kernels() noexcept { return kernels<L>(); }

}  // namespace arithmetic::draws_detail
