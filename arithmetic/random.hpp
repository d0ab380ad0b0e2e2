// Random numbers for the Monte Carlo check, from algorithms that are specified here, so that a
// seed gives the same stream with every compiler and standard library:
// - the generator is xoshiro256** (Blackman and Vigna, 2018), its 256-bit state filled from
//   the seed by splitmix64 (Steele, Lea and Flood, 2014);
// - a uniform variate on [0, 1) is the top 53 bits of one output times 2^-53;
// - a standard normal variate comes from the ziggurat method of Marsaglia and Tsang (2000)
//   with 256 layers, in Doornik's form (2005) that takes the layer and the abscissa from
//   separate bits of one output: the layer from the low 8 bits, the signed abscissa from
//   the top 53. The tail beyond R = 3.6541528853610088 uses Marsaglia's exponential method.
// The ziggurat tables and the rare wedge and tail tests use std::exp, std::log and
// std::sqrt, so the normal stream is bit for bit the same on every machine with the same
// build; the integer and uniform streams are the same everywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace arithmetic {

// The output function of splitmix64: a bijective mixing of the 64 bits of z.
[[nodiscard]] constexpr std::uint64_t mix64(std::uint64_t z) noexcept {
  z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9U;
  z = (z ^ (z >> 27U)) * 0x94d049bb133111ebU;
  return z ^ (z >> 31U);
}

// splitmix64: advances `state` by the golden-ratio increment and returns it mixed.
[[nodiscard]] constexpr std::uint64_t splitmix64(std::uint64_t& state) noexcept {
  state += 0x9e3779b97f4a7c15U;
  return mix64(state);
}

// xoshiro256**: a 64-bit generator with a period of 2^256 - 1.
class Generator {
 public:
  // The state is four successive splitmix64 outputs from `seed`, never all zero.
  explicit constexpr Generator(std::uint64_t seed) noexcept {
    for (std::uint64_t& word : s_) word = splitmix64(seed);
  }

  [[nodiscard]] constexpr std::uint64_t next() noexcept {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17U;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

 private:
  [[nodiscard]] static constexpr std::uint64_t rotl(std::uint64_t x, unsigned k) noexcept {
    return (x << k) | (x >> (64U - k));
  }
  std::array<std::uint64_t, 4> s_{};
};

// A uniform variate on [0, 1): a multiple of 2^-53.
[[nodiscard]] constexpr double uniform(Generator& g) noexcept {
  return static_cast<double>(g.next() >> 11U) * 0x1.0p-53;
}

// Standard normal variates by the ziggurat method (see the top of this file).
class Normal {
 public:
  Normal() noexcept;

  [[nodiscard]] double operator()(Generator& g) noexcept {
    const std::uint64_t bits = g.next();
    const unsigned layer = bits & 0xffU;
    // The top 53 bits as a signed integer: u on [-1, 1).
    const double u = static_cast<double>(static_cast<std::int64_t>(bits) >> 11) * 0x1.0p-52;
    // About 99 % of the variates are inside a layer's rectangle.
    if (u < ratio_[layer] && -u < ratio_[layer]) return u * x_[layer];
    return edge(g, layer, u);
  }

 private:
  static constexpr std::size_t layers = 256;
  // The wedge of a layer, or the tail beyond the bottom layer, with rejection.
  [[nodiscard]] double edge(Generator& g, unsigned layer, double u) noexcept;
  std::array<double, layers + 1> x_{};  // right edge of each layer; x_[0] is the bottom's
  std::array<double, layers> ratio_{};  // x_[n + 1] / x_[n]: where layer n's rectangle ends
};

}  // namespace arithmetic
