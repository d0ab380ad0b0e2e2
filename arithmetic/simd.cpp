// What this machine's processor runs.
#include "arithmetic/simd.hpp"

#include <array>
#include <cstddef>

namespace arithmetic {
namespace {

struct Paths {
  std::array<SimdPath, 4> path{};
  std::size_t count = 0;
};

[[nodiscard]] Paths machine_paths() noexcept {
  Paths p;
  p.path.at(p.count++) = SimdPath::scalar;
#if defined(__x86_64__)
  p.path.at(p.count++) = SimdPath::sse2;
  // Every processor with AVX2 or AVX-512 also counts bits in one instruction (popcnt), which
  // the screening's kernels take for granted on those paths.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) {
    p.path.at(p.count++) = SimdPath::avx2;
  }
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("popcnt")) {
    p.path.at(p.count++) = SimdPath::avx512;
  }
#endif
  return p;
}

}  // namespace

std::span<const SimdPath> simd_paths() noexcept {
  // Static and constant once made: what the processor has does not change.
  static const Paths paths = machine_paths();
  return {paths.path.data(), paths.count};
}

const char* simd_path_name(SimdPath path) noexcept {
  switch (path) {
    case SimdPath::scalar:
      return "scalar";
    case SimdPath::sse2:
      return "sse2";
    case SimdPath::avx2:
      return "avx2";
    case SimdPath::avx512:
      return "avx512";
  }
  return "?";
}

}  // namespace arithmetic
