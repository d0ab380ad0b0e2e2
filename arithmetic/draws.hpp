// Random draws for the Monte Carlo check, a whole array per call, on the SIMD registers the
// machine has, with the same bits on every path.
//
// The streams: a block's draws come from eight xoshiro256** generators, its lanes. Lane j of
// block b of seed s is Generator{mix64(s + mix64(b)) + 4 j * 0x9e3779b97f4a7c15}: the
// splitmix64 sequence from the block's seed fills the eight states one after the other, so
// lane 0 is the block's generator of random.hpp, Generator{mix64(s + mix64(b))}.
// - A uniform variate is the top 53 bits of one output times 2^-53, as uniform() in
//   random.hpp: on [0, 1). The eight lanes give elements 8 k + j, one output each.
// - Normal variates come in pairs by the Box-Muller transform (Box and Muller, 1958), which
//   uses two uniforms and never rejects, so that every lane does the same work: from u1 and
//   u2, the top 52 bits times 2^-52 of two successive outputs of a lane,
//   r = sqrt(-2 ln(1 - u1)) and z = r cos(2 pi u2), z' = r sin(2 pi u2). Step k of lane j
//   writes z at 16 k + j and z' at 16 k + 8 + j. As 1 - u1 >= 2^-52, |z| <= 8.50.
//
// Why written by hand: the verdicts of a fixed seed must not depend on the machine, so every
// path computes the same sequence of correctly rounded IEEE operations (+, -, *, /, sqrt and
// integer bit operations), with no fused multiply-add (the build has -ffp-contract=off): the
// logarithm, sine and cosine are one polynomial sequence written once for all lane widths.
// Highway's MulAdd is a fused multiply-add on its AVX2 and AVX-512 targets, and SLEEF's and
// Highway's vector functions differ between instruction sets in their last bits; xsimd
// likewise. The kernels are short, so the library would buy little.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "arithmetic/simd.hpp"

namespace arithmetic {

// The lanes of a block's draws.
inline constexpr std::size_t draw_lanes = 8;

// The draws of one block (see the top of this file).
class Draws {
 public:
  // Block `block` of the seed `seed`, on `path`, which must be one of simd_paths(); by
  // default the widest.
  Draws(std::uint64_t seed, std::uint64_t block) noexcept;
  Draws(std::uint64_t seed, std::uint64_t block, SimdPath path) noexcept;

  // Fills `out` with standard normal variates, the next ones of the block's stream. Each
  // call takes whole steps of 16 variates, one pair per lane: when out.size() is not a
  // multiple of 16 the rest of the last step is dropped.
  void normals(std::span<double> out) noexcept;

  // Fills `out` with uniform variates on [0, 1), multiples of 2^-53, the next ones of the
  // block's stream. Each call takes whole steps of 8 variates, one per lane: when
  // out.size() is not a multiple of 8 the rest of the last step is dropped.
  void uniforms(std::span<double> out) noexcept;

 private:
  // The eight lanes' states: word w of lane j at [w * draw_lanes + j].
  alignas(64) std::array<std::uint64_t, 4 * draw_lanes> state_{};
  SimdPath path_;
};

}  // namespace arithmetic
