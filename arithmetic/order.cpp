// The kernels of order.hpp. Why by hand: keeping the values beyond a limit is a compaction,
// which compilers do not vectorise; AVX-512 has it as one instruction (compress), AVX2 as a
// permutation from a table of the 16 masks of four lanes. Each comparison is exact, so every
// path keeps the same values in the same order. The selection is a quickselect whose
// partition has no branch per value: in the check it runs on a few hundred values of random
// order, where std::nth_element's branches are mispredicted about half the time.
#include "arithmetic/order.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) && !defined(OHMCALC_PORTABLE)
#include <immintrin.h>
#define OHMCALC_ORDER_SIMD 1
#endif

namespace arithmetic {
namespace {

constexpr std::size_t lanes = 8;
// The largest range that kth_smallest() partitions on vectors through room on the stack.
constexpr std::size_t vector_partition_max = 2048;

// A range partitioned about a pivot p: [lo, less) less than p, [less, equal) equal to it.
struct Parts {
  std::size_t less, equal;
};
using Lanes = std::array<double, lanes>;

using Accumulated = LaneTotals;

[[nodiscard]] double add_lanes(const Lanes& a) noexcept {
  return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
}

[[nodiscard]] LaneSums added(const Accumulated& a) noexcept {
  return {add_lanes(a.total), add_lanes(a.squares)};
}

// One value at a time, without a branch per value, whose outcome (a few per cent kept) no
// predictor guesses: each value is written at the end of each output, and kept there by the
// count where it belongs. Also the tail of the vector paths, from element `first` of x (a
// multiple of 8), whose lanes it carries on.
void split_scalar(const double* x, std::size_t first, std::size_t n, double low, double high,
                  double reference, double* below, double* above, Split& s,
                  Accumulated& sums) noexcept {
  for (std::size_t t = first; t < n; ++t) {
    const double v = x[t];
    below[s.below] = v;
    above[s.above] = v;
    s.below += v < low ? 1 : 0;
    s.above += v > high ? 1 : 0;
    s.at_low += v == low ? 1 : 0;
    s.at_high += v == high ? 1 : 0;
    sums.add(t, v - reference);
  }
}

void within_scalar(const double* x, std::size_t n, double a, double b, bool low, double* out,
                   Within& w) noexcept {
  for (std::size_t t = 0; t < n; ++t) {
    const double v = x[t];
    out[w.kept] = v;
    w.kept += v >= a && v <= b ? 1 : 0;
    w.beyond += (low ? v < a : v > b) ? 1 : 0;
  }
}

#if defined(OHMCALC_ORDER_SIMD)

// Whether any of the n values at x equals `value`, on a vector path's registers.
[[gnu::target("avx512f")]] bool any_equal_avx512(const double* x, std::size_t n,
                                                 double value) noexcept {
  const __m512d v = _mm512_set1_pd(value);
  __mmask8 any = 0;
  std::size_t t = 0;
  for (; t + 8 <= n; t += 8) any |= _mm512_cmp_pd_mask(_mm512_loadu_pd(x + t), v, _CMP_EQ_OQ);
  return any != 0 || std::find(x + t, x + n, value) != x + n;
}

[[gnu::target("avx2")]] bool any_equal_avx2(const double* x, std::size_t n, double value) noexcept {
  const __m256d v = _mm256_set1_pd(value);
  __m256d any = _mm256_setzero_pd();
  std::size_t t = 0;
  for (; t + 4 <= n; t += 4) {
    any = _mm256_or_pd(any, _mm256_cmp_pd(_mm256_loadu_pd(x + t), v, _CMP_EQ_OQ));
  }
  return _mm256_movemask_pd(any) != 0 || std::find(x + t, x + n, value) != x + n;
}

// Of the n values at x, those equal to `guard` taken out where `any` says there are some, in
// place and keeping the order of the others, their count added to `ties`; returns the count
// of the others. Among values of a continuous distribution there is as good as never a tie.
[[nodiscard]] std::size_t drop_ties(double* x, std::size_t n, double guard, bool any,
                                    std::uint64_t& ties) noexcept {
  if (!any) return n;
  std::size_t k = 0;
  for (std::size_t t = 0; t < n; ++t) {
    const double v = x[t];
    x[k] = v;
    k += v != guard ? 1 : 0;
  }
  ties += n - k;
  return k;
}

// The vector paths keep the values beyond the guards and those equal to them, and
// SplitPass::result() takes the ties out after (drop_ties): there are few values to go over
// there, and the pass over the block saves two comparisons per vector. Their scalar tails
// keep no ties.
[[gnu::target("avx512f,popcnt")]] void split_avx512(const double* x, std::size_t n, double low,
                                                    double high, double reference, double* below,
                                                    double* above, Split& s,
                                                    Accumulated& sums) noexcept {
  const __m512d lo = _mm512_set1_pd(low);
  const __m512d hi = _mm512_set1_pd(high);
  const __m512d ref = _mm512_set1_pd(reference);
  __m512d total = _mm512_loadu_pd(sums.total.data());
  __m512d squares = _mm512_loadu_pd(sums.squares.data());
  double* const new_below = below + s.below;
  double* const new_above = above + s.above;
  std::size_t kept_below = 0;
  std::size_t kept_above = 0;
  std::size_t t = 0;
  for (; t + 8 <= n; t += 8) {
    const __m512d v = _mm512_loadu_pd(x + t);
    const __m512d d = _mm512_sub_pd(v, ref);
    total = _mm512_add_pd(total, d);
    squares = _mm512_add_pd(squares, _mm512_mul_pd(d, d));
    const __mmask8 b = _mm512_cmp_pd_mask(v, lo, _CMP_LE_OQ);
    const __mmask8 a = _mm512_cmp_pd_mask(v, hi, _CMP_GE_OQ);
    _mm512_storeu_pd(new_below + kept_below, _mm512_maskz_compress_pd(b, v));
    _mm512_storeu_pd(new_above + kept_above, _mm512_maskz_compress_pd(a, v));
    kept_below += static_cast<std::size_t>(__builtin_popcount(b));
    kept_above += static_cast<std::size_t>(__builtin_popcount(a));
  }
  _mm512_storeu_pd(sums.total.data(), total);
  _mm512_storeu_pd(sums.squares.data(), squares);
  s.below += kept_below;
  s.above += kept_above;
  split_scalar(x, t, n, low, high, reference, below, above, s, sums);
}

[[gnu::target("avx512f,popcnt")]] void within_avx512(const double* x, std::size_t n, double a,
                                                     double b, bool low, double* out,
                                                     Within& w) noexcept {
  const __m512d va = _mm512_set1_pd(a);
  const __m512d vb = _mm512_set1_pd(b);
  std::size_t t = 0;
  for (; t + 8 <= n; t += 8) {
    const __m512d v = _mm512_loadu_pd(x + t);
    const __mmask8 in =
        _mm512_cmp_pd_mask(v, va, _CMP_GE_OQ) & _mm512_cmp_pd_mask(v, vb, _CMP_LE_OQ);
    const __mmask8 out_of =
        low ? _mm512_cmp_pd_mask(v, va, _CMP_LT_OQ) : _mm512_cmp_pd_mask(v, vb, _CMP_GT_OQ);
    _mm512_storeu_pd(out + w.kept, _mm512_maskz_compress_pd(in, v));
    w.kept += static_cast<std::size_t>(__builtin_popcount(in));
    w.beyond += static_cast<std::uint64_t>(__builtin_popcount(out_of));
  }
  within_scalar(x + t, n - t, a, b, low, out, w);
}

// For each mask of four lanes, the permutation of eight 32-bit halves that moves the lanes
// set to the front, in order.
struct Compress4 {
  std::array<std::array<std::int32_t, 8>, 16> index{};
  constexpr Compress4() {
    for (std::size_t m = 0; m < 16; ++m) {
      std::size_t out = 0;
      for (std::size_t lane = 0; lane < 4; ++lane) {
        if ((m >> lane & 1U) == 0) continue;
        index.at(m).at(2 * out) = static_cast<std::int32_t>(2 * lane);
        index.at(m).at(2 * out + 1) = static_cast<std::int32_t>(2 * lane + 1);
        ++out;
      }
    }
  }
};
constexpr Compress4 compress4{};

[[gnu::target("avx2,popcnt")]] inline void store_kept(double* out, __m256d v, int mask) noexcept {
  const __m256i order = _mm256_loadu_si256(
      reinterpret_cast<const __m256i*>(compress4.index.at(static_cast<std::size_t>(mask)).data()));
  _mm256_storeu_pd(out, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(v), order)));
}

// Four values of x: kept with their ties, and added to the sums of their four lanes.
[[gnu::target("avx2,popcnt")]] inline void split4(__m256d v, __m256d lo, __m256d hi, __m256d ref,
                                                  double* below, double* above,
                                                  std::size_t& kept_below, std::size_t& kept_above,
                                                  __m256d& total, __m256d& squares) noexcept {
  const __m256d d = _mm256_sub_pd(v, ref);
  total = _mm256_add_pd(total, d);
  squares = _mm256_add_pd(squares, _mm256_mul_pd(d, d));
  const int b = _mm256_movemask_pd(_mm256_cmp_pd(v, lo, _CMP_LE_OQ));
  const int a = _mm256_movemask_pd(_mm256_cmp_pd(v, hi, _CMP_GE_OQ));
  store_kept(below + kept_below, v, b);
  store_kept(above + kept_above, v, a);
  kept_below += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(b)));
  kept_above += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(a)));
}

[[gnu::target("avx2,popcnt")]] void split_avx2(const double* x, std::size_t n, double low,
                                               double high, double reference, double* below,
                                               double* above, Split& s,
                                               Accumulated& sums) noexcept {
  const __m256d lo = _mm256_set1_pd(low);
  const __m256d hi = _mm256_set1_pd(high);
  const __m256d ref = _mm256_set1_pd(reference);
  // Lanes 0 to 3 of the sums, and 4 to 7.
  __m256d total0 = _mm256_loadu_pd(sums.total.data());
  __m256d squares0 = _mm256_loadu_pd(sums.squares.data());
  __m256d total4 = _mm256_loadu_pd(sums.total.data() + 4);
  __m256d squares4 = _mm256_loadu_pd(sums.squares.data() + 4);
  double* const new_below = below + s.below;
  double* const new_above = above + s.above;
  std::size_t kept_below = 0;
  std::size_t kept_above = 0;
  std::size_t t = 0;
  for (; t + 8 <= n; t += 8) {
    split4(_mm256_loadu_pd(x + t), lo, hi, ref, new_below, new_above, kept_below, kept_above,
           total0, squares0);
    split4(_mm256_loadu_pd(x + t + 4), lo, hi, ref, new_below, new_above, kept_below, kept_above,
           total4, squares4);
  }
  _mm256_storeu_pd(sums.total.data(), total0);
  _mm256_storeu_pd(sums.total.data() + 4, total4);
  _mm256_storeu_pd(sums.squares.data(), squares0);
  _mm256_storeu_pd(sums.squares.data() + 4, squares4);
  s.below += kept_below;
  s.above += kept_above;
  split_scalar(x, t, n, low, high, reference, below, above, s, sums);
}

[[gnu::target("avx2,popcnt")]] void within_avx2(const double* x, std::size_t n, double a, double b,
                                                bool low, double* out, Within& w) noexcept {
  const __m256d va = _mm256_set1_pd(a);
  const __m256d vb = _mm256_set1_pd(b);
  std::size_t t = 0;
  for (; t + 4 <= n; t += 4) {
    const __m256d v = _mm256_loadu_pd(x + t);
    const int in = _mm256_movemask_pd(
        _mm256_and_pd(_mm256_cmp_pd(v, va, _CMP_GE_OQ), _mm256_cmp_pd(v, vb, _CMP_LE_OQ)));
    const int out_of = _mm256_movemask_pd(low ? _mm256_cmp_pd(v, va, _CMP_LT_OQ)
                                              : _mm256_cmp_pd(v, vb, _CMP_GT_OQ));
    store_kept(out + w.kept, v, in);
    w.kept += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(in)));
    w.beyond += static_cast<std::uint64_t>(__builtin_popcount(static_cast<unsigned>(out_of)));
  }
  within_scalar(x + t, n - t, a, b, low, out, w);
}

// The vector partitions of kth_smallest(), of [lo, hi) about p, which must not be zero: the
// values less than p go to the front in place (never past the vector just read), those
// greater to `rest`, copied back at the end, and those equal, which are p itself, are
// written between.
// The end of a vector partition: the values of [i, hi) that no whole vector took, one at a
// time, then the equal values and those greater (r of them, in `rest`) after the m less.
[[nodiscard]] Parts finish_partition(double* x, std::size_t i, std::size_t hi, double p,
                                     std::size_t m, std::size_t r, double* rest) noexcept {
  for (; i < hi; ++i) {
    const double v = x[i];
    x[m] = v;
    rest[r] = v;
    m += v < p ? 1 : 0;
    r += v > p ? 1 : 0;
  }
  const std::size_t equal = hi - r;
  std::fill(x + m, x + equal, p);
  std::copy_n(rest, r, x + equal);
  return {m, equal};
}

[[gnu::target("avx512f,popcnt")]] Parts partition_avx512(double* x, std::size_t lo, std::size_t hi,
                                                         double p, double* rest) noexcept {
  const __m512d vp = _mm512_set1_pd(p);
  std::size_t m = lo;
  std::size_t r = 0;
  std::size_t i = lo;
  for (; i + 8 <= hi; i += 8) {
    const __m512d v = _mm512_loadu_pd(x + i);
    const __mmask8 front = _mm512_cmp_pd_mask(v, vp, _CMP_LT_OQ);
    const __mmask8 back = _mm512_cmp_pd_mask(v, vp, _CMP_GT_OQ);
    _mm512_storeu_pd(x + m, _mm512_maskz_compress_pd(front, v));
    _mm512_storeu_pd(rest + r, _mm512_maskz_compress_pd(back, v));
    m += static_cast<std::size_t>(__builtin_popcount(front));
    r += static_cast<std::size_t>(__builtin_popcount(back));
  }
  return finish_partition(x, i, hi, p, m, r, rest);
}

[[gnu::target("avx2,popcnt")]] Parts partition_avx2(double* x, std::size_t lo, std::size_t hi,
                                                    double p, double* rest) noexcept {
  const __m256d vp = _mm256_set1_pd(p);
  std::size_t m = lo;
  std::size_t r = 0;
  std::size_t i = lo;
  for (; i + 4 <= hi; i += 4) {
    const __m256d v = _mm256_loadu_pd(x + i);
    const int front = _mm256_movemask_pd(_mm256_cmp_pd(v, vp, _CMP_LT_OQ));
    const int back = _mm256_movemask_pd(_mm256_cmp_pd(v, vp, _CMP_GT_OQ));
    store_kept(x + m, v, front);
    store_kept(rest + r, v, back);
    m += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(front)));
    r += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(back)));
  }
  return finish_partition(x, i, hi, p, m, r, rest);
}

#endif

// The lane sums alone, on whole vectors of the compiler's where the machine has them: one
// register of AVX-512, two of AVX2, four of SSE2, with the same sums in each.
#if defined(OHMCALC_ORDER_SIMD)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void sums_vector(const double* x, std::size_t n, double reference, Accumulated& sums) noexcept {
  using V = double __attribute__((vector_size(lanes * sizeof(double))));
  V total{};
  V squares{};
  std::size_t t = 0;
  for (; t + lanes <= n; t += lanes) {
    V v;
    std::memcpy(&v, x + t, sizeof v);
    const V d = v - reference;
    total += d;
    squares += d * d;
  }
  std::memcpy(sums.total.data(), &total, sizeof total);
  std::memcpy(sums.squares.data(), &squares, sizeof squares);
  for (; t < n; ++t) sums.add(t, x[t] - reference);
}

// The values of [lo, hi) less than p moved to its front, in a Lomuto partition without a
// branch: each value is swapped with the first not less, and the boundary moves where it
// was less. Returns the boundary.
[[nodiscard]] std::size_t partition_less(double* x, std::size_t lo, std::size_t hi,
                                         double p) noexcept {
  std::size_t m = lo;
  for (std::size_t i = lo; i < hi; ++i) {
    const double v = x[i];
    x[i] = x[m];
    x[m] = v;
    m += v < p ? 1 : 0;
  }
  return m;
}

// Likewise, the values not greater than p.
[[nodiscard]] std::size_t partition_not_greater(double* x, std::size_t lo, std::size_t hi,
                                                double p) noexcept {
  std::size_t m = lo;
  for (std::size_t i = lo; i < hi; ++i) {
    const double v = x[i];
    x[i] = x[m];
    x[m] = v;
    m += v <= p ? 1 : 0;
  }
  return m;
}

// The zero at rank k of x, whose k-th smallest is a zero: -0 where k falls among the
// negative zeros, which come first in IEEE 754's total order, else +0. The sign is thus that
// of a sort by the total order, whatever order the values come in.
[[nodiscard]] double zero_at(std::span<const double> x, std::size_t k) noexcept {
  std::size_t before = 0;  // the values below zero, and the negative zeros
  for (const double v : x) before += v < 0 || (v == 0 && std::signbit(v)) ? 1U : 0U;
  return k < before ? -0.0 : 0.0;
}

[[nodiscard]] double median_of_three(double a, double b, double c) noexcept {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}  // namespace

LaneSums lane_sums(std::span<const double> x, double reference) noexcept {
  return lane_sums(x, reference, simd_paths().back());
}

LaneSums lane_sums(std::span<const double> x, double reference, SimdPath path) noexcept {
  Accumulated sums;
  if (path == SimdPath::scalar) {
    for (std::size_t t = 0; t < x.size(); ++t) sums.add(t, x[t] - reference);
  } else {
    sums_vector(x.data(), x.size(), reference, sums);
  }
  return added(sums);
}

FiniteLaneSums finite_lane_sums(std::span<const double> x, double reference,
                                double inverse) noexcept {
  Lanes count{};
  Accumulated sums;
  for (std::size_t t = 0; t < x.size(); ++t) {
    if (!std::isfinite(x[t])) continue;
    count.at(t % lanes) += 1;
    sums.add(t, x[t] * inverse - reference * inverse);
  }
  const LaneSums s = added(sums);
  return {add_lanes(count), s.total, s.squares};
}

Split split(std::span<const double> x, double low, double high, double* below, double* above,
            double reference) noexcept {
  return split(x, low, high, below, above, reference, simd_paths().back());
}

Split split(std::span<const double> x, double low, double high, double* below, double* above,
            double reference, SimdPath path) noexcept {
  SplitPass pass{low, high, below, above, reference, path};
  pass.add(x);
  return pass.result();
}

SplitPass::SplitPass(double low, double high, double* below, double* above,
                     double reference) noexcept
    : SplitPass(low, high, below, above, reference, simd_paths().back()) {}

SplitPass::SplitPass(double low, double high, double* below, double* above, double reference,
                     SimdPath path) noexcept
    : low_(low), high_(high), reference_(reference), below_(below), above_(above), path_(path) {}

void SplitPass::add(std::span<const double> part) noexcept {
  // Each value's lane is its place in the whole x modulo 8 (see LaneSums).
  assert(position_ % lanes == 0);
  position_ += part.size();
#if defined(OHMCALC_ORDER_SIMD)
  if (path_ == SimdPath::avx512) {
    split_avx512(part.data(), part.size(), low_, high_, reference_, below_, above_, split_, sums_);
  } else if (path_ == SimdPath::avx2) {
    split_avx2(part.data(), part.size(), low_, high_, reference_, below_, above_, split_, sums_);
  } else {
    split_scalar(part.data(), 0, part.size(), low_, high_, reference_, below_, above_, split_,
                 sums_);
  }
#else
  split_scalar(part.data(), 0, part.size(), low_, high_, reference_, below_, above_, split_, sums_);
#endif
}

Split SplitPass::result() noexcept {
  Split s = split_;
#if defined(OHMCALC_ORDER_SIMD)
  if (path_ == SimdPath::avx512 || path_ == SimdPath::avx2) {
    const auto any_equal = path_ == SimdPath::avx512 ? any_equal_avx512 : any_equal_avx2;
    s.below = drop_ties(below_, s.below, low_, any_equal(below_, s.below, low_), s.at_low);
    s.above = drop_ties(above_, s.above, high_, any_equal(above_, s.above, high_), s.at_high);
  }
#endif
  s.sums = added(sums_);
  return s;
}

Within within(std::span<const double> x, double a, double b, bool low, double* out) noexcept {
  return within(x, a, b, low, out, simd_paths().back());
}

Within within(std::span<const double> x, double a, double b, bool low, double* out,
              SimdPath path) noexcept {
  Within w;
#if defined(OHMCALC_ORDER_SIMD)
  if (path == SimdPath::avx512) {
    within_avx512(x.data(), x.size(), a, b, low, out, w);
    return w;
  }
  if (path == SimdPath::avx2) {
    within_avx2(x.data(), x.size(), a, b, low, out, w);
    return w;
  }
#else
  (void)path;
#endif
  within_scalar(x.data(), x.size(), a, b, low, out, w);
  return w;
}

double kth_smallest(std::span<double> x, std::size_t k) noexcept {
  return kth_smallest(x, k, simd_paths().back());
}

double kth_smallest(std::span<double> x, std::size_t k, SimdPath path) noexcept {
  assert(k < x.size());
  double* const v = x.data();
  // On a vector path one vector pass, through room on the stack, or on the heap for a range
  // beyond it; else, where that memory is not to be had, or for a zero pivot, whose equal
  // values may differ in sign, two scalar passes in place.
  std::array<double, vector_partition_max + order_slack> room;  // NOLINT: written before read
  double* rest = room.data();
  std::size_t capacity = vector_partition_max;
  // NOLINTNEXTLINE(modernize-avoid-c-arrays): not initialised, as `room`
  std::unique_ptr<double[]> more;
  if (x.size() > capacity && path != SimdPath::scalar && path != SimdPath::sse2) {
    more.reset(new (std::nothrow) double[x.size() + order_slack]);
    if (more) {
      rest = more.get();
      capacity = x.size();
    }
  }
  const auto partition = [&](std::size_t lo, std::size_t hi, double p) {
#if defined(OHMCALC_ORDER_SIMD)
    if (hi - lo <= capacity && p != 0) {
      if (path == SimdPath::avx512) return partition_avx512(v, lo, hi, p, rest);
      if (path == SimdPath::avx2) return partition_avx2(v, lo, hi, p, rest);
    }
#else
    (void)path;
    (void)rest;
#endif
    const std::size_t less = partition_less(v, lo, hi, p);
    // The values equal to p are sought only where the k-th is not among those less.
    return Parts{less, k < less ? less : partition_not_greater(v, less, hi, p)};
  };
  // Invariant: the values before lo are not greater than those in [lo, hi), and those from
  // hi on not smaller. Each round takes a value of [lo, hi) as pivot, so it leaves the
  // pivot's own values out and the range shrinks; a bounded number of rounds keeps a
  // pathological order from taking quadratic time.
  std::size_t lo = 0;
  std::size_t hi = x.size();
  constexpr std::size_t small = 16;
  for (int rounds = 2 * static_cast<int>(std::bit_width(x.size())) + 4;
       hi - lo > small && rounds > 0; --rounds) {
    const double p = median_of_three(v[lo], v[lo + (hi - lo) / 2], v[hi - 1]);
    const Parts parts = partition(lo, hi, p);
    if (k < parts.less) {
      hi = parts.less;
    } else if (k < parts.equal) {
      return p == 0 ? zero_at(x, k) : p;  // [less, equal) holds p alone
    } else {
      lo = parts.equal;
    }
  }
  std::nth_element(v + lo, v + k, v + hi);
  return v[k] == 0 ? zero_at(x, k) : v[k];
}

}  // namespace arithmetic
