// The instruction-set paths of the check's vector kernels (the draws, the screening of a
// block's values), chosen at run time; every path gives the same results.
#pragma once

#include <span>

namespace arithmetic {

enum class SimdPath { scalar, sse2, avx2, avx512 };

// The paths this machine runs, scalar first and the widest last; never empty.
[[nodiscard]] std::span<const SimdPath> simd_paths() noexcept;

// The name of a path: "scalar", "sse2", "avx2", "avx512".
[[nodiscard]] const char* simd_path_name(SimdPath path) noexcept;

}  // namespace arithmetic
