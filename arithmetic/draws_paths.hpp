// The kernels of each instruction-set path of draws.hpp, for draws.cpp to choose from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arithmetic::draws_detail {

// Fills out[0, 16 steps) with normal pairs, or out[0, 8 steps) with uniforms, advancing the
// eight lanes' states (word w of lane j at state[w * 8 + j]).
using Fill = void (*)(std::uint64_t* state, double* out, std::size_t steps) noexcept;

struct Kernels {
  Fill normals;
  Fill uniforms;
};

[[nodiscard]] Kernels scalar_kernels() noexcept;
#if defined(__x86_64__)
[[nodiscard]] Kernels sse2_kernels() noexcept;
[[nodiscard]] Kernels avx2_kernels() noexcept;
[[nodiscard]] Kernels avx512_kernels() noexcept;
#endif

}  // namespace arithmetic::draws_detail
