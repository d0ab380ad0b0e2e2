// The adaptive Monte Carlo procedure: blocks of trials through derive(), figures per block,
// their averages and spreads, and the verdicts.
#include "arithmetic/montecarlo.hpp"

#if defined(__SSE2__) && !defined(OHMCALC_PORTABLE)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "arithmetic/distributions.hpp"

namespace arithmetic {
namespace {

constexpr std::size_t quantities = 6;
constexpr double coverage_factor = 1.96;  // the first-order 95 % interval is y0 -+ 1.96 u0

// The probabilistically symmetric 95 % interval of M trials runs from the r-th smallest to the
// r-th largest, r = 0.025 M; here as indices from 0 into the sorted trials. (JCGM 101 takes
// the (M - r)-th, one place lower, which biases the upper end by -0.0027 standard deviations
// for M = 10000: half the tolerance when u0 begins with 9.)
constexpr std::size_t low_rank = block_trials / 40 - 1;
constexpr std::size_t high_rank = block_trials - 1 - low_rank;
static_assert(block_trials % 40 == 0);

// Where the quantile selection looks. In the first block, at every 16th trial: its 32nd
// smallest and largest lie, but for about one block in 300, beyond the 250th smallest and
// largest of the block. In each later block, at the 300th smallest and largest of the block
// before, beyond which about 300 values of the next block lie, give or take 17.
constexpr std::size_t sample_stride = 16;
constexpr std::size_t sample_size = block_trials / sample_stride;
constexpr std::size_t sample_rank = 31;
constexpr std::size_t limit_count = 300;

[[nodiscard]] double first_order_value(const Derived& d, std::size_t q) noexcept {
  const std::array values{d.i, d.u, d.R, d.P, d.ra, d.rv};
  return values.at(q);
}

[[nodiscard]] double first_order_uncertainty(const Derived& d, std::size_t q) noexcept {
  const std::array values{d.di, d.du, d.dR, d.dP, d.dra, d.drv};
  return values.at(q);
}

[[nodiscard]] bool finite(double x) noexcept {
  return std::abs(x) <= std::numeric_limits<double>::max();
}

// The average of a figure over the blocks so far and the sum of squared deviations from it
// (Welford's update), from which the standard deviation of the average follows.
class Average {
 public:
  void add(double x) noexcept {
    ++n_;
    const double step = x - mean_;
    mean_ += step / static_cast<double>(n_);
    squares_ += step * (x - mean_);
  }
  [[nodiscard]] double mean() const noexcept { return mean_; }
  // sqrt( sum (x_r - mean)^2 / (h (h - 1)) ); empty before the second block.
  [[nodiscard]] std::optional<double> spread() const noexcept {
    if (n_ < 2) return std::nullopt;
    const auto h = static_cast<double>(n_);
    return std::sqrt(squares_ / (h * (h - 1)));
  }
  // 2 s <= delta.
  [[nodiscard]] bool settled(double delta) const noexcept {
    const std::optional<double> s = spread();
    return s && 2 * *s <= delta;
  }

 private:
  std::uint64_t n_ = 0;
  double mean_ = 0;
  double squares_ = 0;
};

// The figures of one quantity in one block.
struct BlockFigures {
  std::optional<double> mean, sd;  // of the finite trials; empty with fewer than two
  double low = 0, high = 0;        // the quantiles; not finite when a tail is
  std::uint64_t non_finite = 0;
};

// The k-th smallest of `x` (counted from 0), which it reorders: the smaller ones before it.
[[nodiscard]] double select(std::span<double> x, std::size_t k) noexcept {
  const auto kth = x.begin() + static_cast<std::ptrdiff_t>(k);
  std::nth_element(x.begin(), kth, x.end());
  return *kth;
}

// Sums over the finite values x of a block of the deviations d = x * inverse - reference *
// inverse from a reference value, inverse being 1 or, where the sums overflow, 1 / max |x|.
struct Sums {
  double count = 0;
  double total = 0;    // of d
  double squares = 0;  // of d^2
};

// Partial sums in eight lanes, in a fixed order, let the additions overlap and keep the
// result reproducible.
constexpr std::size_t lanes = 8;
static_assert(block_trials % lanes == 0);

[[nodiscard]] double add_lanes(const std::array<double, lanes>& a) noexcept {
  return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
}

// The sums when every value is finite: not finite otherwise, or when they overflow.
[[nodiscard]] Sums plain_sums(std::span<const double> x, double reference) noexcept {
  std::array<double, lanes> total{};
  std::array<double, lanes> squares{};
  for (std::size_t t = 0; t < x.size(); t += lanes) {
    for (std::size_t k = 0; k < lanes; ++k) {
      const double d = x[t + k] - reference;
      total[k] += d;
      squares[k] += d * d;
    }
  }
  return {static_cast<double>(x.size()), add_lanes(total), add_lanes(squares)};
}

// The sums over the finite values only.
[[nodiscard]] Sums finite_sums(std::span<const double> x, double reference,
                               double inverse) noexcept {
  std::array<double, lanes> count{};
  std::array<double, lanes> total{};
  std::array<double, lanes> squares{};
  for (std::size_t t = 0; t < x.size(); t += lanes) {
    for (std::size_t k = 0; k < lanes; ++k) {
      const double v = x[t + k];
      if (!finite(v)) continue;
      const double d = v * inverse - reference * inverse;
      count[k] += 1;
      total[k] += d;
      squares[k] += d * d;
    }
  }
  return {add_lanes(count), add_lanes(total), add_lanes(squares)};
}

// The mean and standard deviation of the finite values of x, by the sums about a reference
// value: the first finite trial, near enough to the mean that the sum of squares keeps its
// digits.
void moments(std::span<const double> x, BlockFigures& figures) noexcept {
  const auto first = std::find_if(x.begin(), x.end(), finite);
  const double reference = first != x.end() ? *first : 0;
  double scale = 1;
  Sums s = plain_sums(x, reference);
  if (!finite(s.total) || !finite(s.squares)) {
    s = finite_sums(x, reference, 1);
    if (!finite(s.total) || !finite(s.squares)) {
      scale = 0;
      for (const double v : x) scale = finite(v) ? std::max(scale, std::abs(v)) : scale;
      s = finite_sums(x, reference, 1 / scale);
    }
  }
  figures.non_finite = x.size() - static_cast<std::uint64_t>(s.count);
  if (s.count < 2) return;
  const double shift = s.total / s.count;
  figures.mean = reference + shift * scale;
  figures.sd = std::sqrt(std::max(0.0, (s.squares - s.total * shift) / (s.count - 1))) * scale;
}

// Values screened at once by any_beyond().
constexpr std::size_t screened = 2;
static_assert(block_trials % screened == 0);

// Whether x[0] or x[1] is at or below `low` or at or above `high`; two comparisons of a pair
// where the processor has them (SSE2: every x86-64), so that one branch serves both.
// OHMCALC_PORTABLE forces the plain comparisons, so that tests reach them.
[[nodiscard]] bool any_beyond(const double* x, double low, double high) noexcept {
#if defined(__SSE2__) && !defined(OHMCALC_PORTABLE)
  const __m128d pair = _mm_loadu_pd(x);
  const __m128d beyond =
      _mm_or_pd(_mm_cmple_pd(pair, _mm_set1_pd(low)), _mm_cmpge_pd(pair, _mm_set1_pd(high)));
  return _mm_movemask_pd(beyond) != 0;
#else
  return (x[0] <= low) | (x[1] <= low) | (x[0] >= high) | (x[1] >= high);
#endif
}

// Where the selection of the quantiles looks: at and beyond these values.
struct Limits {
  bool known = false;  // false before the first block
  double low = 0, high = 0;
};

// The low_rank-th and high_rank-th smallest of x (which holds no NaN). One pass gathers the
// values at or beyond `limits`, and the selection runs on those few hundred only; where a
// limit was not far enough out, it runs on the whole block. Then `limits` is set for the
// next block. `scratch` has room for 2 x.size() values.
void quantiles(std::span<const double> x, std::span<double> scratch, Limits& limits,
               BlockFigures& figures) noexcept {
  if (!limits.known) {
    const std::span<double> sample = scratch.first(sample_size);
    for (std::size_t n = 0; n < sample_size; ++n) sample[n] = x[n * sample_stride];
    limits.low = select(sample, sample_rank);
    limits.high = select(sample.subspan(sample_rank), sample_size - 1 - 2 * sample_rank);
  }
  const std::span<double> lows = scratch.first(x.size());
  const std::span<double> highs = scratch.subspan(x.size(), x.size());
  std::size_t n_low = 0;
  std::size_t n_high = 0;
  // Few values are beyond the limits: a pair at a time is screened, and only a pair with
  // one beyond is gathered.
  for (std::size_t t = 0; t < x.size(); t += screened) {
    if (!any_beyond(&x[t], limits.low, limits.high)) continue;
    for (std::size_t k = t; k < t + screened; ++k) {
      const double v = x[k];
      lows[n_low] = v;
      n_low += v <= limits.low ? 1 : 0;
      highs[n_high] = v;
      n_high += v >= limits.high ? 1 : 0;
    }
  }
  // The values beyond the quantile, from which the next block's limit is taken: those at the
  // low end before the low quantile in `low_tail`, those at the high end after the high
  // quantile in `high_tail`.
  std::span<double> low_tail = lows;
  if (n_low > low_rank) {
    low_tail = lows.first(n_low);
  } else {
    std::copy(x.begin(), x.end(), lows.begin());
  }
  figures.low = select(low_tail, low_rank);
  std::span<double> high_tail = highs;
  std::size_t high_index = high_rank;
  if (x.size() - n_high <= high_rank) {
    high_tail = highs.first(n_high);
    high_index = high_rank - (x.size() - n_high);
  } else {
    std::copy(x.begin(), x.end(), highs.begin());
  }
  figures.high = select(high_tail, high_index);

  limits.known = true;
  if (low_tail.size() >= limit_count) {
    limits.low = select(low_tail.subspan(low_rank), limit_count - 1 - low_rank);
  }
  const std::size_t above = high_tail.size() - high_index;  // the high quantile and beyond
  if (above >= limit_count) {
    limits.high = select(high_tail.subspan(high_index), above - limit_count);
  }
}

// What is known of one quantity during the run.
struct Tracked {
  bool checked = false;
  double y0 = 0, U0 = 0, delta = 0;
  std::optional<Verdict> verdict;
  Average mean, sd, low, high;
  bool moments_exist = true;
  bool interval_bounded = true;
  bool all_exact = true;  // every trial gave y0 exactly
  Limits limits;
  std::uint64_t non_finite = 0;
};

// The factor k of the early verdicts' d -+ k s after `blocks` blocks: the 99.95 % quantile of
// Student's t with blocks - 1 degrees of freedom (636.6 for two blocks, 8.6 for five, 3.9
// for twenty, 3.3 for many). s from a few blocks is itself uncertain and the test is made
// after every block, so a fixed factor of 2 would call verdicts that more trials reverse.
[[nodiscard]] double certainty_factor(std::uint64_t blocks) noexcept {
  // Infinite, so that no early verdict is taken, were Boost ever unable to give it.
  return students_t_quantile(0.9995, blocks - 1);
}

// Takes a verdict once the averages make it certain (see MonteCarlo::check); k is the
// certainty_factor of the blocks so far.
void decide(Tracked& q, double k) noexcept {
  if (q.verdict) return;
  if (!q.interval_bounded) {
    q.verdict = Verdict::not_validated;
    return;
  }
  if (q.delta == 0) {
    if (!q.all_exact) q.verdict = Verdict::not_validated;
    return;
  }
  const std::optional<double> s_low = q.low.spread();
  const std::optional<double> s_high = q.high.spread();
  if (!s_low || !s_high) return;
  const double d_low = std::abs(q.y0 - q.U0 - q.low.mean());
  const double d_high = std::abs(q.y0 + q.U0 - q.high.mean());
  if (d_low - k * *s_low > q.delta || d_high - k * *s_high > q.delta) {
    q.verdict = Verdict::not_validated;
  } else if (d_low + k * *s_low <= q.delta && d_high + k * *s_high <= q.delta) {
    q.verdict = Verdict::validated;
  } else if (2 * *s_low <= q.delta && 2 * *s_high <= q.delta) {
    q.verdict = d_low <= q.delta && d_high <= q.delta ? Verdict::validated : Verdict::not_validated;
  }
}

[[nodiscard]] QuantityCheck result_of(const Tracked& q) noexcept {
  QuantityCheck r;
  if (!q.checked) return r;
  r.linear_low = q.y0 - q.U0;
  r.linear_high = q.y0 + q.U0;
  r.delta = q.delta;
  r.non_finite = q.non_finite;
  if (q.moments_exist) {
    r.mean = q.mean.mean();
    r.sd = q.sd.mean();
    r.s_mean = q.mean.spread();
    r.s_sd = q.sd.spread();
    r.moments_settled = q.mean.settled(q.delta) && q.sd.settled(q.delta);
  }
  if (q.interval_bounded) {
    r.low = q.low.mean();
    r.high = q.high.mean();
    r.s_low = q.low.spread();
    r.s_high = q.high.spread();
    r.settled = q.low.settled(q.delta) && q.high.settled(q.delta);
  }
  if (q.verdict) {
    r.verdict = *q.verdict;
  } else if (q.delta == 0) {
    r.verdict = q.all_exact ? Verdict::validated : Verdict::not_validated;
  } else {
    r.verdict = Verdict::not_stabilised;
  }
  return r;
}

}  // namespace

double tolerance(double u0) noexcept {
  int place = static_cast<int>(std::floor(std::log10(u0))) - 1;
  // log10 may be a hair off at a power of ten, and rounding may carry into a third digit.
  for (int step = 0; step < 4; ++step) {
    const double c = std::round(u0 / std::pow(10.0, place));
    if (c >= 100) {
      ++place;
    } else if (c < 10) {
      --place;
    } else {
      break;
    }
  }
  return 0.5 * std::pow(10.0, place);
}

MonteCarlo::MonteCarlo()
    : inputs_(4 * block_trials), values_(quantities * block_trials), scratch_(2 * block_trials) {}

void MonteCarlo::run_block(const Readings& readings, const Instruments& bench,
                           const CheckPlan& plan, std::uint64_t block) noexcept {
  Generator g{mix64(plan.seed + mix64(block))};
  // The four readings of each trial are drawn in turn: U1, I1, U2, I2.
  const std::array<double, 4> value{readings.U1, readings.I1, readings.U2, readings.I2};
  if (plan.distribution == Distribution::normal) {
    const std::array<double, 4> sd{bench.du, bench.di, bench.du, bench.di};
    for (std::size_t t = 0; t < block_trials; ++t) {
      for (std::size_t k = 0; k < 4; ++k) {
        inputs_[k * block_trials + t] = value[k] + sd[k] * normal_(g);
      }
    }
  } else {
    // Rectangular on [x - a, x + a) with a = sqrt(3) u, whose standard deviation is u.
    const double au = std::sqrt(3.0) * bench.du;
    const double ai = std::sqrt(3.0) * bench.di;
    const std::array<double, 4> half_width{au, ai, au, ai};
    for (std::size_t t = 0; t < block_trials; ++t) {
      for (std::size_t k = 0; k < 4; ++k) {
        inputs_[k * block_trials + t] = value[k] + half_width[k] * (2 * uniform(g) - 1);
      }
    }
  }
  // Kept apart from the drawing, so that the compiler can run several trials at once.
  const double* U1 = inputs_.data();
  const double* I1 = U1 + block_trials;
  const double* U2 = I1 + block_trials;
  const double* I2 = U2 + block_trials;
  double* out = values_.data();
  for (std::size_t t = 0; t < block_trials; ++t) {
    const Derived d = derive({U1[t], I1[t], U2[t], I2[t]}, bench);
    const std::array<double, quantities> results{d.i, d.u, d.R, d.P, d.ra, d.rv};
    // NaN is stored as +inf, so that every value has its place in the order.
    for (std::size_t q = 0; q < quantities; ++q) {
      const double v = results[q];
      out[q * block_trials + t] = std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
    }
  }
}

// Adds the figures of one block `x` to what is known of a quantity, and decides on it once
// the blocks make it certain (k as in decide()).
static void add_block(Tracked& t, std::span<const double> x, std::span<double> scratch,
                      double k) noexcept {
  BlockFigures figures;
  moments(x, figures);
  quantiles(x, scratch, t.limits, figures);
  t.non_finite += figures.non_finite;
  if (figures.mean && figures.sd) {
    t.mean.add(*figures.mean);
    t.sd.add(*figures.sd);
  } else {
    t.moments_exist = false;
  }
  if (finite(figures.low) && finite(figures.high)) {
    t.low.add(figures.low);
    t.high.add(figures.high);
  } else {
    t.interval_bounded = false;
  }
  if (t.delta == 0 && t.all_exact) {
    t.all_exact = std::all_of(x.begin(), x.end(), [&t](double v) { return v == t.y0; });
  }
  decide(t, k);
}

CheckResult MonteCarlo::check(const Readings& readings, const Derived& first_order,
                              const Instruments& bench, const CheckPlan& plan) noexcept {
  std::array<Tracked, quantities> tracked{};
  bool any_checked = false;
  for (std::size_t q = 0; q < quantities; ++q) {
    Tracked& t = tracked[q];
    t.y0 = first_order_value(first_order, q);
    const double u0 = first_order_uncertainty(first_order, q);
    t.U0 = coverage_factor * u0;
    t.checked = finite(t.y0) && finite(t.U0) && finite(t.y0 - t.U0) && finite(t.y0 + t.U0);
    t.delta = t.checked && u0 > 0 ? tolerance(u0) : 0;
    any_checked = any_checked || t.checked;
  }

  CheckResult result;
  result.seed = plan.seed;
  result.distribution = plan.distribution;
  for (std::uint64_t block = 0; any_checked; ++block) {
    run_block(readings, bench, plan, block);
    result.trials += block_trials;
    const double k = block > 0 ? certainty_factor(block + 1) : 0;
    bool open = false;
    for (std::size_t q = 0; q < quantities; ++q) {
      Tracked& t = tracked[q];
      if (!t.checked) continue;
      add_block(t, {values_.data() + q * block_trials, block_trials}, scratch_, k);
      open = open || (t.delta > 0 && !t.verdict);
    }
    // Two blocks at least, so that every figure has its spread.
    if ((!open && block > 0) || result.trials >= plan.max_trials) break;
  }
  for (std::size_t q = 0; q < quantities; ++q) result.quantities[q] = result_of(tracked[q]);
  return result;
}

}  // namespace arithmetic
