// The SIMD draws: every instruction-set path of this machine gives the scalar path's bits;
// the lanes are the generators of random.hpp; the normals are the Box-Muller transform of
// their uniforms; and on 10^7 draws of 1000 blocks, on every path, the normal and the uniform
// variates have their distribution's moments, tails and Kolmogorov-Smirnov distance.
#include "arithmetic/draws.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <span>
#include <vector>

#include "arithmetic/random.hpp"

namespace {

using arithmetic::draw_lanes;
using arithmetic::Draws;
using arithmetic::SimdPath;

constexpr std::uint64_t gamma = 0x9e3779b97f4a7c15U;  // splitmix64's increment

// Lane j of block b of seed s, as draws.hpp defines it, from random.hpp's generator.
[[nodiscard]] arithmetic::Generator lane(std::uint64_t s, std::uint64_t b, std::size_t j) {
  return arithmetic::Generator{arithmetic::mix64(s + arithmetic::mix64(b)) + 4 * j * gamma};
}

[[nodiscard]] bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Successive calls of sizes that are and are not whole steps, normals and uniforms mixed,
// so that the dropped rest of a step and the states carried between calls are compared too.
[[nodiscard]] std::vector<double> mixed_calls(SimdPath path, std::uint64_t seed,
                                              std::uint64_t block) {
  Draws d{seed, block, path};
  std::vector<double> all;
  for (const std::size_t size : {10000U, 1U, 15U, 17U, 29U, 8U, 16U, 333U}) {
    std::vector<double> part(size);
    d.normals(part);
    all.insert(all.end(), part.begin(), part.end());
    d.uniforms(part);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

TEST(Draws, EveryPathGivesTheScalarBits) {
  ASSERT_EQ(arithmetic::simd_paths().front(), SimdPath::scalar);
  for (const std::uint64_t seed : {0ULL, 1ULL, 0xffffffffffffffffULL}) {
    for (const std::uint64_t block : {0ULL, 7ULL, 123456789ULL}) {
      const std::vector<double> scalar = mixed_calls(SimdPath::scalar, seed, block);
      for (const SimdPath path : arithmetic::simd_paths()) {
        SCOPED_TRACE(arithmetic::simd_path_name(path));
        EXPECT_TRUE(same_bits(mixed_calls(path, seed, block), scalar));
      }
    }
  }
}

TEST(Draws, UniformLanesAreTheBlocksGenerators) {
  constexpr std::uint64_t seed = 42;
  constexpr std::uint64_t block = 3;
  for (const SimdPath path : arithmetic::simd_paths()) {
    SCOPED_TRACE(arithmetic::simd_path_name(path));
    Draws d{seed, block, path};
    std::vector<double> u(8000);
    d.uniforms(u);
    for (std::size_t j = 0; j < draw_lanes; ++j) {
      arithmetic::Generator g = lane(seed, block, j);
      for (std::size_t k = 0; k < u.size() / draw_lanes; ++k) {
        ASSERT_EQ(u[draw_lanes * k + j], arithmetic::uniform(g)) << "lane " << j << " step " << k;
      }
    }
  }
  // Lane 0 is the generator a block of the check has always had.
  Draws d{seed, block};
  std::vector<double> u(8);
  d.uniforms(u);
  arithmetic::Generator g{arithmetic::mix64(seed + arithmetic::mix64(block))};
  EXPECT_EQ(u[0], arithmetic::uniform(g));
}

// The transform in long double from the lane's own uniforms: the vector logarithm, sine
// and cosine are within a few units in the last place of the value (1.4 at most here).
TEST(Draws, NormalsAreTheBoxMullerTransformOfTheLanesUniforms) {
  constexpr std::uint64_t seed = 9;
  constexpr std::uint64_t block = 11;
  constexpr long double pi = std::numbers::pi_v<long double>;
  Draws d{seed, block};
  std::vector<double> z(std::size_t{16} * 20000);
  d.normals(z);
  long double worst = 0;
  for (std::size_t j = 0; j < draw_lanes; ++j) {
    arithmetic::Generator g = lane(seed, block, j);
    for (std::size_t k = 0; k < z.size() / (2 * draw_lanes); ++k) {
      // The top 52 bits of each output, as the transform takes them.
      const long double u1 = static_cast<long double>(g.next() >> 12U) * 0x1p-52L;
      const long double u2 = static_cast<long double>(g.next() >> 12U) * 0x1p-52L;
      const long double r = std::sqrt(-2 * std::log(1 - u1));
      const std::array<long double, 2> expected{r * std::cos(2 * pi * u2),
                                                r * std::sin(2 * pi * u2)};
      for (std::size_t half = 0; half < 2; ++half) {
        const double got = z[2 * draw_lanes * k + half * draw_lanes + j];
        // Relative to r, the size of the pair: a sine or cosine near 0 has an absolute
        // error of a few units of 2 pi u2's place.
        const long double error =
            std::fabs(static_cast<long double>(got) - expected.at(half)) / std::max(r, 1e-300L);
        worst = std::max(worst, error);
      }
    }
  }
  EXPECT_LE(worst, 4 * 0x1p-52L);
}

// A sample's figures, gathered in one pass, to be held against a distribution with 5-sigma
// bounds at n draws.
struct Figures {
  double n = 0;
  double mean = 0;
  double variance = 0;
  double lag1 = 0;  // the mean of (x_i - c)(x_{i+1} - c), c the centre given
  double lag8 = 0;  // the same 8 apart: the two normals of a Box-Muller pair
  bool in_range = true;
};

template <class InRange>
[[nodiscard]] Figures figures(const std::vector<double>& x, double centre, InRange in_range) {
  Figures f;
  f.n = static_cast<double>(x.size());
  double sum = 0;
  for (const double v : x) {
    sum += v;
    f.in_range = f.in_range && in_range(v);
  }
  f.mean = sum / f.n;
  double squares = 0;
  double lag1 = 0;
  double lag8 = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    squares += (x[i] - f.mean) * (x[i] - f.mean);
    if (i + 1 < x.size()) lag1 += (x[i] - centre) * (x[i + 1] - centre);
    if (i + draw_lanes < x.size()) lag8 += (x[i] - centre) * (x[i + draw_lanes] - centre);
  }
  f.variance = squares / (f.n - 1);
  f.lag1 = lag1 / f.n;
  f.lag8 = lag8 / f.n;
  return f;
}

// The fraction of draws for which `in` holds.
template <class Predicate>
[[nodiscard]] double fraction(const std::vector<double>& x, Predicate in) {
  return static_cast<double>(std::count_if(x.begin(), x.end(), in)) / static_cast<double>(x.size());
}

// An upper bound of the Kolmogorov-Smirnov distance sup |F_n - F|, with cdf = F: the
// distance at the edges of 2^20 equal bins of F's values, plus the width of a bin, since F_n
// and F both rise monotonically within a bin. The bound exceeds the distance by at most
// 2^-20, a six-hundredth of the critical value at 10^7 draws.
template <class Cdf>
[[nodiscard]] double ks_bound(const std::vector<double>& x, Cdf cdf) {
  constexpr std::size_t bins = 1U << 20U;
  std::vector<std::uint32_t> count(bins);
  for (const double v : x) ++count[std::min(bins - 1, static_cast<std::size_t>(cdf(v) * bins))];
  const auto n = static_cast<double>(x.size());
  double below = 0;
  double d = 0;
  for (std::size_t b = 0; b < bins; ++b) {
    below += count[b];
    d = std::max(d, std::fabs(below / n - static_cast<double>(b + 1) / bins));
  }
  return d + 1.0 / bins;
}

// 1000 blocks of 10^4 draws, as the check draws them.
constexpr std::size_t blocks = 1000;
constexpr std::size_t per_block = 10000;

template <class Fill>
[[nodiscard]] std::vector<double> draw(SimdPath path, Fill fill) {
  std::vector<double> x(blocks * per_block);
  for (std::size_t b = 0; b < blocks; ++b) {
    Draws d{2026, b, path};
    fill(d, std::span<double>{x.data() + b * per_block, per_block});
  }
  return x;
}

// The sample of the scalar path, after checking that every other path draws the same bits:
// the figures below then hold for every path.
template <class Fill>
[[nodiscard]] std::vector<double> sample_of_every_path(Fill fill) {
  std::vector<double> x = draw(SimdPath::scalar, fill);
  for (const SimdPath path : arithmetic::simd_paths()) {
    SCOPED_TRACE(arithmetic::simd_path_name(path));
    if (path != SimdPath::scalar) {
      EXPECT_TRUE(same_bits(draw(path, fill), x));
    }
  }
  return x;
}

// The Kolmogorov-Smirnov critical value at the 0.001 level for n draws.
[[nodiscard]] double ks_critical(double n) { return 1.95 / std::sqrt(n); }

// The 5-sigma bound of a fraction p observed in n draws.
[[nodiscard]] double fraction_bound(double p, double n) { return 5 * std::sqrt(p * (1 - p) / n); }

TEST(Draws, NormalsHaveTheStandardNormalDistribution) {
  const std::vector<double> z =
      sample_of_every_path([](Draws& d, std::span<double> out) { d.normals(out); });
  const Figures f = figures(z, 0, [](double v) { return std::fabs(v) <= 8.50; });
  const double n = f.n;
  EXPECT_TRUE(f.in_range);
  EXPECT_LE(std::fabs(f.mean), 5 / std::sqrt(n));
  // The sample variance of normal draws has the standard error sqrt(2 / n).
  EXPECT_LE(std::fabs(f.variance - 1), 5 * std::sqrt(2 / n));
  for (const double k : {2.0, 3.0, 4.0}) {
    SCOPED_TRACE(k);
    const double p = std::erfc(k / std::numbers::sqrt2);
    EXPECT_LE(std::fabs(fraction(z, [k](double v) { return std::fabs(v) > k; }) - p),
              fraction_bound(p, n));
    // Each side alone: the variates are symmetric.
    EXPECT_LE(std::fabs(fraction(z, [k](double v) { return v > k; }) - p / 2),
              fraction_bound(p / 2, n));
  }
  // Neighbours, and the two variates of a pair, are uncorrelated: the mean of the products
  // has the standard error 1 / sqrt(n).
  EXPECT_LE(std::fabs(f.lag1), 5 / std::sqrt(n));
  EXPECT_LE(std::fabs(f.lag8), 5 / std::sqrt(n));
  EXPECT_LE(ks_bound(z, [](double v) { return 0.5 * std::erfc(-v / std::numbers::sqrt2); }),
            ks_critical(n));
}

TEST(Draws, UniformsHaveTheUniformDistribution) {
  const std::vector<double> u =
      sample_of_every_path([](Draws& d, std::span<double> out) { d.uniforms(out); });
  const Figures f = figures(u, 0.5, [](double v) { return v >= 0 && v < 1; });
  const double n = f.n;
  EXPECT_TRUE(f.in_range);
  EXPECT_LE(std::fabs(f.mean - 0.5), 5 * std::sqrt(1.0 / 12 / n));
  // The sample variance's standard error is sqrt((mu4 - sigma^4) / n), with mu4 = 1/80 and
  // sigma^4 = 1/144: sqrt(1 / (180 n)).
  EXPECT_LE(std::fabs(f.variance - 1.0 / 12), 5 * std::sqrt(1.0 / 180 / n));
  for (const double p : {0.01, 0.001, 0.0001}) {
    SCOPED_TRACE(p);
    EXPECT_LE(std::fabs(fraction(u, [p](double v) { return v < p; }) - p), fraction_bound(p, n));
    EXPECT_LE(std::fabs(fraction(u, [p](double v) { return v >= 1 - p; }) - p),
              fraction_bound(p, n));
  }
  // Neighbours are uncorrelated: the product of two independent centred uniforms has the
  // standard deviation 1/12, so the mean of n of them the standard error 1 / (12 sqrt(n)).
  EXPECT_LE(std::fabs(f.lag1), 5 / (12 * std::sqrt(n)));
  EXPECT_LE(std::fabs(f.lag8), 5 / (12 * std::sqrt(n)));
  EXPECT_LE(ks_bound(u, [](double v) { return v; }), ks_critical(n));
}

}  // namespace
