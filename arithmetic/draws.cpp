// The scalar path of the draws, the choice of path, and the lanes' seeding.
#include "arithmetic/draws.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "arithmetic/draws_paths.hpp"
#include "arithmetic/random.hpp"

namespace arithmetic {
namespace draws_detail {
namespace {

// One lane at a time, in plain 64-bit integers and doubles: the path of machines without
// SIMD registers, and the reference the others agree with.
struct L {
  using U = std::uint64_t;
  using F = double;
  static constexpr std::size_t width = 1;
  [[nodiscard]] static F root(F x) noexcept { return std::sqrt(x); }
  [[nodiscard]] static U below(F a, F b) noexcept { return a < b ? ~U{0} : U{0}; }
};

#include "arithmetic/draws_kernel.hpp"

}  // namespace

Kernels scalar_kernels() noexcept { return kernels<L>(); }

}  // namespace draws_detail

namespace {

[[nodiscard]] draws_detail::Kernels kernels_of(SimdPath path) noexcept {
  switch (path) {
#if defined(__x86_64__)
    case SimdPath::sse2:
      return draws_detail::sse2_kernels();
    case SimdPath::avx2:
      return draws_detail::avx2_kernels();
    case SimdPath::avx512:
      return draws_detail::avx512_kernels();
#endif
    default:
      break;
  }
  return draws_detail::scalar_kernels();
}

// Fills `out` by whole steps of `per_step` values, the last one through a buffer when
// out.size() is not a multiple.
void fill(draws_detail::Fill kernel, std::uint64_t* state, std::span<double> out,
          std::size_t per_step) noexcept {
  const std::size_t steps = out.size() / per_step;
  kernel(state, out.data(), steps);
  const std::size_t rest = out.size() - steps * per_step;
  if (rest == 0) return;
  std::array<double, 2 * draw_lanes> last{};
  kernel(state, last.data(), 1);
  std::memcpy(out.data() + steps * per_step, last.data(), rest * sizeof(double));
}

}  // namespace

Draws::Draws(std::uint64_t seed, std::uint64_t block) noexcept
    : Draws(seed, block, simd_paths().back()) {}

Draws::Draws(std::uint64_t seed, std::uint64_t block, SimdPath path) noexcept : path_(path) {
  // Lane j takes the splitmix64 outputs 4 j + 1 to 4 j + 4 from the block's seed, as
  // Generator{seed + 4 j gamma} would: lane 0 is the block's generator of random.hpp.
  std::uint64_t sequence = mix64(seed + mix64(block));
  for (std::size_t j = 0; j < draw_lanes; ++j) {
    for (std::size_t w = 0; w < 4; ++w) state_.at(w * draw_lanes + j) = splitmix64(sequence);
  }
}

void Draws::normals(std::span<double> out) noexcept {
  fill(kernels_of(path_).normals, state_.data(), out, 2 * draw_lanes);
}

void Draws::uniforms(std::span<double> out) noexcept {
  fill(kernels_of(path_).uniforms, state_.data(), out, draw_lanes);
}

}  // namespace arithmetic
