// The adaptive Monte Carlo procedure: blocks of trials through derive(), the figures of all
// trials (the interval's ends from the values kept beyond guard limits), the spread of the
// same figures per block, and the verdicts at a fixed schedule of looks.
#include "arithmetic/montecarlo.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "arithmetic/blocks.hpp"
#include "arithmetic/distributions.hpp"
#include "arithmetic/draws.hpp"
#include "arithmetic/order.hpp"
#include "arithmetic/propagation.hpp"

namespace arithmetic {
namespace {

// The derived quantities of the table are checked; CheckResult::quantities[n] is the check
// of quantities[first_derived + n].
constexpr std::size_t checked_count = derived_count;
constexpr double coverage_factor = 1.96;  // the first-order 95 % interval is y0 -+ 1.96 u0
// The blocks whose values kept have room in the store of a run: those of the default cap.
constexpr std::uint64_t stored_blocks = 1000;
// The blocks in flight per thread: a block's result is small, its values in the store.
constexpr std::size_t window_per_thread = 8;

// The n-th derived quantity's first-order estimate.
[[nodiscard]] const Estimate& derived_estimate(const Derived& d, std::size_t n) noexcept {
  return d.estimates.at(first_derived + n);
}

// The trials a block's values are derived and screened in at a time, where they can be: so
// few that a part's rows stay in the core's first cache between the two, and a multiple of
// the sums' 8 lanes, so that each value keeps its lane.
constexpr std::size_t part_trials = 400;
static_assert(block_trials % part_trials == 0 && part_trials % 8 == 0);

// The values of the derived quantities for `count` trials of a block from trial `first`, from
// the readings' rows at x (reading k's at [k * block_trials, ...)) into the rows of `out`,
// quantity n's at [n * count, ...): the table's formulas on whole arrays, all quantities of a
// trial in one pass, which the compiler runs on several trials per instruction. NaN is stored
// as +inf, so that every value has its place in the order.
template <std::size_t count, std::size_t... n>
[[gnu::always_inline]] inline void derive_rows(const double* x, std::size_t first, double* out,
                                               std::index_sequence<n...> /*quantities*/) noexcept {
  const double* U1 = x + first;
  const double* I1 = U1 + block_trials;
  const double* U2 = I1 + block_trials;
  const double* I2 = U2 + block_trials;
  for (std::size_t t = 0; t < count; ++t) {
    const Readings r{U1[t], I1[t], U2[t], I2[t]};
    ((out[n * count + t] =
          [&r] {
            const double v = quantities[first_derived + n].value(r);
            return std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
          }()),
     ...);
  }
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
  // 2 s <= delta; false before the second block.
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
  std::uint64_t non_finite = 0;
};

// The first finite value of x, or 0: the reference of the block's sums, near enough to the
// mean that the sum of squares keeps its digits.
[[nodiscard]] double reference_of(std::span<const double> x) noexcept {
  const auto first = std::find_if(x.begin(), x.end(), finite);
  return first != x.end() ? *first : 0;
}

// The mean and standard deviation of n values, all finite, from their lane sums about the
// reference value `reference`, scaled by `scale`.
void from_sums(FiniteLaneSums s, double reference, double scale, std::uint64_t n,
               BlockFigures& figures) noexcept {
  figures.non_finite = n - static_cast<std::uint64_t>(s.count);
  if (s.count < 2) return;
  const double shift = s.total / s.count;
  figures.mean = reference + shift * scale;
  figures.sd = std::sqrt(std::max(0.0, (s.squares - s.total * shift) / (s.count - 1))) * scale;
}

// The mean and standard deviation of n finite values whose sums about `reference`, `plain`
// = lane_sums(x, reference), are finite.
void moments_of_finite(std::uint64_t n, double reference, LaneSums plain,
                       BlockFigures& figures) noexcept {
  from_sums({static_cast<double>(n), plain.total, plain.squares}, reference, 1, n, figures);
}

// The mean and standard deviation of the finite values of x, by the sums about the
// reference value `reference` = reference_of(x), from `plain` = lane_sums(x, reference)
// where every value is finite.
void moments(std::span<const double> x, double reference, LaneSums plain,
             BlockFigures& figures) noexcept {
  // Where the sums overflow, or meet a value not finite: those of the finite values alone,
  // then of the values scaled by 1 / max |x|.
  double scale = 1;
  FiniteLaneSums s{static_cast<double>(x.size()), plain.total, plain.squares};
  if (!finite(s.total) || !finite(s.squares)) {
    s = finite_lane_sums(x, reference, 1);
    if (!finite(s.total) || !finite(s.squares)) {
      scale = 0;
      for (const double v : x) scale = finite(v) ? std::max(scale, std::abs(v)) : scale;
      s = finite_lane_sums(x, reference, 1 / scale);
    }
  }
  from_sums(s, reference, scale, x.size(), figures);
}

// The guards of PooledEnds sit at a block's 4 % and 96 % points (index n / 25 from each end).
// The 2.5 % end of all trials then lies beyond a guard unless the first block's 4 % point is
// off by 1.5 % of the trials, 7.6 standard deviations of a block of 10000 (sqrt(0.04 0.96 /
// 10^4) = 0.2 %); the blocks keep a tail of 8 % of their trials until the bands are set.
[[nodiscard]] std::size_t guard_index(std::size_t n) noexcept { return n / 25; }

// The index-th smallest (from 0) of a set of which `below` holds the values less than
// `guard` and `at` counts those equal to it; NaN when they do not reach that far. Reorders
// `below`.
[[nodiscard]] double smallest(std::span<double> below, std::uint64_t at, double guard,
                              std::uint64_t index) noexcept {
  if (index < below.size()) return kth_smallest(below, index);
  if (index < below.size() + at) return guard;
  return std::numeric_limits<double>::quiet_NaN();
}

// The index-th largest (from 0) of a set of which `above` holds the values greater than
// `guard` and `at` counts those equal to it; NaN when they do not reach that far.
[[nodiscard]] double largest(std::span<double> above, std::uint64_t at, double guard,
                             std::uint64_t index) noexcept {
  if (index < above.size()) return kth_smallest(above, above.size() - 1 - index);
  if (index < above.size() + at) return guard;
  return std::numeric_limits<double>::quiet_NaN();
}

// The index-th value of x from its low end (smallest first) or its high end, selected among
// the values within `window`, where it lies as good as always; NaN where there is no window
// or the value is not within it. `room` takes the values within.
[[nodiscard]] double near_end(std::span<double> x, std::uint64_t index, bool low,
                              const PooledEnds::Limits& window, Buffer& room) noexcept {
  if (!window || index >= x.size()) return std::numeric_limits<double>::quiet_NaN();
  const auto [a, b] = *window;
  const Within w = within(x, a, b, low, room.data());
  if (index < w.beyond || index - w.beyond >= w.kept) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const std::uint64_t j = index - w.beyond;
  return kth_smallest(room.all().first(w.kept), low ? j : w.kept - 1 - j);
}

// The mean and sum of squares of all finite trials, pooled block by block.
struct Pooled {
  double count = 0, mean = 0, squares = 0;  // of the finite trials: sum of (x - mean)^2

  // Chan's update: the pooled mean and sum of squares of two sets from each one's.
  void add(double n, double block_mean, double block_sd) noexcept {
    const double total = count + n;
    const double step = block_mean - mean;
    mean += step * n / total;
    squares += block_sd * block_sd * (n - 1) + step * step * count * n / total;
    count = total;
  }
  [[nodiscard]] double sd() const noexcept { return std::sqrt(squares / (count - 1)); }
};

// What is known of one quantity during the run: the merge of its blocks, in block order.
struct Tracked {
  bool checked = false;
  double y0 = 0, u0 = 0, U0 = 0, delta = 0;
  std::optional<Verdict> verdict;
  Pooled moments;
  Average mean, sd, low, high;  // the blocks' own figures, for their spread
  bool moments_exist = true;
  bool block_ends_finite = true;
  bool all_exact = true;       // every trial gave y0 exactly
  PooledEnds* ends = nullptr;  // the run's, one per quantity, kept by MonteCarlo
  std::uint64_t non_finite = 0;
  QuantityCheck figures;  // as of the last look
};

// tolerance(u), or 0 when u is 0 (or not finite, or not positive).
[[nodiscard]] double tolerance_or_zero(double u) noexcept {
  return u > 0 && finite(u) ? tolerance(u) : 0;
}

// The figures of a quantity as they stand after the blocks so far.
// `ends` = the pooled ends of t's trials.
[[nodiscard]] QuantityCheck figures_of(Tracked& t, std::array<double, 2> ends) noexcept {
  QuantityCheck r;
  r.verdict = Verdict::not_stabilised;
  r.y0 = t.y0;
  r.u0 = t.u0;
  r.linear_low = t.y0 - t.U0;
  r.linear_high = t.y0 + t.U0;
  r.delta = t.delta;
  r.non_finite = t.non_finite;
  if (t.moments_exist) {
    r.mean = t.moments.mean;
    r.sd = t.moments.sd();
    r.s_mean = t.mean.spread();
    r.s_sd = t.sd.spread();
    r.moments_delta = tolerance_or_zero(*r.sd);
    r.moments_settled = t.mean.settled(r.moments_delta) && t.sd.settled(r.moments_delta);
  }
  const auto [low, high] = ends;
  if (t.block_ends_finite && finite(low) && finite(high)) {
    r.low = low;
    r.high = high;
    r.s_low = t.low.spread();
    r.s_high = t.high.spread();
    r.interval_delta = tolerance_or_zero((high - low) / (2 * coverage_factor));
    r.settled = t.low.settled(r.interval_delta) && t.high.settled(r.interval_delta);
  }
  return r;
}

// Takes a verdict once the figures make it certain (see MonteCarlo::check); k is the
// certainty_factor of the blocks so far, or 0 when there is no spread yet.
void decide(Tracked& t, double k) noexcept {
  if (t.verdict) return;
  const QuantityCheck& f = t.figures;
  if (!f.low || !f.high) {
    t.verdict = Verdict::not_validated;
    return;
  }
  if (t.delta == 0) {
    t.verdict = t.all_exact ? Verdict::validated : Verdict::not_validated;
    return;
  }
  if (!f.s_low || !f.s_high) return;
  const double d_low = std::abs(t.y0 - t.U0 - *f.low);
  const double d_high = std::abs(t.y0 + t.U0 - *f.high);
  if (d_low - k * *f.s_low > t.delta || d_high - k * *f.s_high > t.delta) {
    t.verdict = Verdict::not_validated;
  } else if (d_low + k * *f.s_low < t.delta && d_high + k * *f.s_high < t.delta) {
    t.verdict = Verdict::validated;
  }
}

// The blocks of a run that ends with the block that reaches max_trials; one at least.
[[nodiscard]] std::uint64_t cap_blocks(const CheckPlan& plan) noexcept {
  // Rounded up without the overflow of max_trials + block_trials - 1 near 2^64.
  const std::uint64_t blocks =
      (plan.max_trials / block_trials) + (plan.max_trials % block_trials != 0 ? 1 : 0);
  return std::max<std::uint64_t>(1, blocks);
}

// The guards against which the blocks are screened, per quantity: empty for a quantity not
// checked, or before the first block has set them.
using Guards = std::array<std::optional<std::array<double, 2>>, checked_count>;

// What the threads that fill the blocks do for the merge step, per quantity: screen against
// the guards (empty for a quantity not checked, or before the first block has set them), and
// compare every value with y0 where exact.
struct Screening {
  std::array<bool, checked_count> checked{};
  Guards guards{};
  std::array<PooledEnds::Hints, checked_count> hints{};
  std::array<bool, checked_count> exact{};
  std::array<double, checked_count> y0{};
};

// The values of one block, which the thread that fills it needs.
struct BlockValues {
  Buffer variates{block_trials};                      // one source's row
  Buffer inputs{reading_count * block_trials};        // reading k's at [k * block_trials, ...)
  Buffer values{checked_count * block_trials};        // quantity q's at [q * block_trials, ...)
  Buffer part{checked_count * part_trials};           // the same for a part of the block
  std::array<PooledEnds::Room, checked_count> rooms;  // for the screening of each row

  [[nodiscard]] std::span<const double> row(std::size_t q) const noexcept {
    return values.all().subspan(q * block_trials, block_trials);
  }
};

// What a block gives the merge step, per quantity: its figures, its values beyond the
// guards and its own ends, and whether every value was y0.
struct BlockResult {
  std::array<BlockFigures, checked_count> figures{};
  Guards screened_against{};  // empty where the quantity's block was not screened
  std::array<PooledEnds::Screened, checked_count> screened{};
  std::array<bool, checked_count> all_y0{};
};

// The merge step of a run: takes the blocks' values strictly in block order, and at the
// looks decides. It holds all the state a run carries from block to block.
class Run {
 public:
  Run(const Derived& first_order, const CheckPlan& plan,
      std::array<PooledEnds, checked_count>& pools) noexcept;

  [[nodiscard]] bool any_checked() const noexcept { return any_checked_; }

  // Adds a block: its result, with its values where they are at hand (else empty). Where
  // a block's values are needed, or the interval's ends are no longer within the values
  // kept, `block(b)` produces block b's values again.
  template <class Blocks>
  void add(BlockResult& filled, std::span<const double> values, Blocks&& block);

  // What the blocks' threads do for the merge step, once the first block has set the guards.
  [[nodiscard]] Screening screening() const noexcept;

  // A look after `blocks` blocks: sets every quantity's figures and decides what the
  // figures make certain; returns whether the run is done (also when `last`).
  // Where the values kept no longer hold an end, `block(b)` produces block b again.
  template <class Blocks>
  bool look(std::uint64_t blocks, bool last, Blocks&& block);

 private:
  // Sets every quantity's figures: each quantity's own selections, among the few values
  // within its bands (the workers fill on meanwhile).
  template <class Blocks>
  void set_figures(Blocks&& block);

 public:
  [[nodiscard]] CheckResult result() const noexcept { return result_; }

 private:
  std::array<Tracked, checked_count> tracked_{};
  bool any_checked_ = false;
  std::uint64_t blocks_ = 0;
  std::uint64_t looks_ = 1;
  CheckResult result_;
};

Run::Run(const Derived& first_order, const CheckPlan& plan,
         std::array<PooledEnds, checked_count>& pools) noexcept {
  for (std::size_t q = 0; q < checked_count; ++q) {
    Tracked& t = tracked_.at(q);
    t.ends = &pools.at(q);
    t.ends->clear();
    t.y0 = derived_estimate(first_order, q).value;
    t.u0 = derived_estimate(first_order, q).u;
    t.U0 = coverage_factor * t.u0;
    t.checked = finite(t.y0) && finite(t.U0) && finite(t.y0 - t.U0) && finite(t.y0 + t.U0);
    t.delta = t.checked && t.u0 > 0 ? tolerance(t.u0) : 0;
    any_checked_ = any_checked_ || t.checked;
  }
  looks_ = look_count(cap_blocks(plan));
  result_.seed = plan.seed;
  result_.distribution = plan.distribution;
}

// Adds the figures of one block of n values to what is known of a quantity: its moments,
// its own ends, and whether every value was y0.
void add_figures(Tracked& t, const BlockFigures& figures, std::array<double, 2> ends,
                 bool all_y0) noexcept {
  t.non_finite += figures.non_finite;
  if (figures.mean && figures.sd) {
    t.mean.add(*figures.mean);
    t.sd.add(*figures.sd);
    t.moments.add(static_cast<double>(block_trials - figures.non_finite), *figures.mean,
                  *figures.sd);
  } else {
    t.moments_exist = false;
  }
  const auto [low, high] = ends;
  if (finite(low) && finite(high)) {
    t.low.add(low);
    t.high.add(high);
  } else {
    t.block_ends_finite = false;
  }
  t.all_exact = t.all_exact && all_y0;
}

template <class Blocks>
void Run::add(BlockResult& filled, std::span<const double> values, Blocks&& block) {
  const std::uint64_t b = blocks_;
  ++blocks_;
  result_.trials += block_trials;
  for (std::size_t q = 0; q < checked_count; ++q) {
    Tracked& t = tracked_.at(q);
    if (!t.checked) continue;
    // A block screened against other guards than the quantity's (the first block, or one
    // filled before a rescan widened them) is screened again here.
    const bool ready =
        filled.screened_against.at(q) && filled.screened_against.at(q) == t.ends->guards();
    if (!ready && values.empty()) values = block(b);
    const std::array<double, 2> ends =
        ready ? t.ends->add(filled.screened.at(q))
              : t.ends->add(values.subspan(q * block_trials, block_trials));
    add_figures(t, filled.figures.at(q), ends, filled.all_y0.at(q));
  }
  // Only now, when every quantity has this block's values, may they be produced again.
  for (std::size_t q = 0; q < checked_count; ++q) {
    Tracked& t = tracked_.at(q);
    if (!t.checked || t.ends->covers()) continue;
    t.ends->rescan(blocks_, [&block, q](std::uint64_t r) {
      return std::span<const double>(block(r)).subspan(q * block_trials, block_trials);
    });
  }
}

Screening Run::screening() const noexcept {
  Screening s;
  for (std::size_t q = 0; q < checked_count; ++q) {
    const Tracked& t = tracked_.at(q);
    if (!t.checked) continue;
    s.checked.at(q) = true;
    s.guards.at(q) = t.ends->guards();
    s.hints.at(q) = t.ends->hints();
    s.exact.at(q) = t.delta == 0 && t.all_exact;
    s.y0.at(q) = t.y0;
  }
  return s;
}

template <class Blocks>
void Run::set_figures(Blocks&& block) {
  for (std::size_t q = 0; q < checked_count; ++q) {
    Tracked& t = tracked_.at(q);
    if (!t.checked) continue;
    const std::array<double, 2> ends = t.ends->ends(blocks_, [&block, q](std::uint64_t r) {
      return std::span<const double>(block(r)).subspan(q * block_trials, block_trials);
    });
    t.figures = figures_of(t, ends);
  }
}

template <class Blocks>
bool Run::look(std::uint64_t blocks, bool last, Blocks&& block) {
  const double k = blocks >= 2 ? certainty_factor(blocks, looks_) : 0;
  bool done = true;
  set_figures(block);
  for (std::size_t q = 0; q < checked_count; ++q) {
    Tracked& t = tracked_.at(q);
    if (!t.checked) continue;
    decide(t, k);
    const bool bounded = t.figures.low && t.figures.high;
    done = done && t.verdict && (t.figures.settled || !bounded);
  }
  if (!done && !last) return false;
  for (std::size_t q = 0; q < checked_count; ++q) {
    const Tracked& t = tracked_.at(q);
    if (!t.checked) continue;
    result_.quantities.at(q) = t.figures;
    if (t.verdict) result_.quantities.at(q).verdict = *t.verdict;
  }
  return true;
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

struct MonteCarlo::Slot : BlockResult {};
struct MonteCarlo::Values : BlockValues {};

MonteCarlo::MonteCarlo() = default;
MonteCarlo::MonteCarlo(MonteCarlo&&) noexcept = default;
MonteCarlo& MonteCarlo::operator=(MonteCarlo&&) noexcept = default;
MonteCarlo::~MonteCarlo() = default;

namespace {

// Draws source's row of variates into z, standard normal or uniform on [-1, 1); returns the
// scale that makes them the source's error: u, or sqrt(3) u, the half-width of a
// rectangular variate (2 u - 1 is exact).
[[gnu::always_inline]] inline double draw_row(Draws& draws, const Source& source,
                                              std::span<double> z) noexcept {
  if (source.distribution == Distribution::normal) {
    draws.normals(z);
    return source.u;
  }
  draws.uniforms(z);
  for (double& v : z) v = 2 * v - 1;
  return std::sqrt(3.0) * source.u;
}

// Moves a reading's row by e (scale z): from the reading itself where no source has moved it
// yet.
[[gnu::always_inline]] inline void move_row(double* row, double reading, double e, double scale,
                                            std::span<const double> z, bool& moved) noexcept {
  if (moved) {
    for (std::size_t t = 0; t < block_trials; ++t) row[t] += e * (scale * z[t]);
  } else {
    for (std::size_t t = 0; t < block_trials; ++t) row[t] = reading + e * (scale * z[t]);
    moved = true;
  }
}

// The functions below are compiled for the wider vectors too, chosen at run time: their loops
// are whole arrays of +, -, * and / (no fused multiply-add, -ffp-contract=off), so every
// version gives the same bits.
#if defined(__x86_64__) && !defined(OHMCALC_PORTABLE)
#define OHMCALC_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define OHMCALC_VECTOR_CLONES
#endif

// Fills the readings' rows of block `block` of the check into `slot`, from the arguments
// alone.
OHMCALC_VECTOR_CLONES
void fill_inputs(const Readings& readings, std::span<const Source> sources, const CheckPlan& plan,
                 std::uint64_t block, BlockValues& slot) noexcept {
  Draws draws{plan.seed, block};
  const std::span<double> z = slot.variates.all();
  double* const x = slot.inputs.data();
  // A whole row of variates per source, in the sources' order, scaled to the source's
  // error, then added to each reading the source moves: the same operations per trial as
  // x += effect * (scale * variate) one trial at a time from x = the reading, on whole
  // arrays; a row that no source has moved yet is written as reading + effect * (...).
  std::array<bool, reading_count> moved{};
  const std::size_t n = std::min(sources.size(), max_sources);
  for (std::size_t s = 0; s < n; ++s) {
    const Source& source = sources[s];
    const double scale = draw_row(draws, source, z);
    const std::array<double, reading_count> effect = source.effect(readings);
    for (std::size_t r = 0; r < reading_count; ++r) {
      if (effect.at(r) == 0) continue;
      move_row(x + r * block_trials, readings.*reading_fields.at(r), effect.at(r), scale, z,
               moved.at(r));
    }
  }
  for (std::size_t r = 0; r < reading_count; ++r) {
    if (!moved.at(r)) {
      std::fill_n(x + r * block_trials, block_trials, readings.*reading_fields.at(r));
    }
  }
}

// The derived values of a whole block into slot.values, from its readings' rows.
OHMCALC_VECTOR_CLONES
void derive_block(BlockValues& slot) noexcept {
  derive_rows<block_trials>(slot.inputs.data(), 0, slot.values.data(),
                            std::make_index_sequence<checked_count>{});
}

// The derived values of trials [first, first + part_trials) into slot.part.
OHMCALC_VECTOR_CLONES
void derive_part(BlockValues& slot, std::size_t first) noexcept {
  derive_rows<part_trials>(slot.inputs.data(), first, slot.part.data(),
                           std::make_index_sequence<checked_count>{});
}

#undef OHMCALC_VECTOR_CLONES

// Fills the values of block `block` of the check into `slot`, from the arguments alone.
void fill_values(const Readings& readings, std::span<const Source> sources, const CheckPlan& plan,
                 std::uint64_t block, BlockValues& slot) noexcept {
  fill_inputs(readings, sources, plan, block, slot);
  derive_block(slot);
}

// Whether every one of x is y0.
[[nodiscard]] bool all_equal(std::span<const double> x, double y0) noexcept {
  return std::all_of(x.begin(), x.end(), [y0](double v) { return v == y0; });
}

// The result of a block whose readings' rows are filled, from its whole rows of values,
// which it derives: what screen_in_parts() does where it cannot.
void screen_whole(const Screening& screening, BlockValues& values, BlockResult& result,
                  PooledEnds::Store& store) noexcept {
  derive_block(values);
  for (std::size_t q = 0; q < checked_count; ++q) {
    const std::span<const double> x = values.row(q);
    result.all_y0.at(q) = screening.exact.at(q) && all_equal(x, screening.y0.at(q));
    result.screened_against.at(q) = screening.guards.at(q);
    // The screening takes the block's sums in the same pass.
    const double reference = reference_of(x);
    LaneSums sums;
    if (screening.guards.at(q)) {
      const auto [low, high] = *screening.guards.at(q);
      PooledEnds::screen(x, low, high, result.screened.at(q), values.rooms.at(q), &store,
                         screening.hints.at(q), reference);
      sums = result.screened.at(q).sums;
    } else {
      sums = lane_sums(x, reference);
    }
    result.figures.at(q) = {};
    moments(x, reference, sums, result.figures.at(q));
  }
}

// The splits of a block's quantities taken a part at a time, for screen_in_parts(): one per
// quantity checked, about the first finite value of its first part.
class PartPasses {
 public:
  // Sets them up from the first part, in values.part, and the result's fields that need no
  // values; false where a quantity checked has no finite value there.
  [[nodiscard]] bool start(const Screening& screening, BlockValues& values,
                           BlockResult& result) noexcept {
    for (std::size_t q = 0; q < checked_count; ++q) {
      result.all_y0.at(q) = false;
      result.screened_against.at(q) = screening.guards.at(q);
      result.figures.at(q) = {};
      if (!screening.guards.at(q)) continue;  // not checked
      const std::span<const double> x = row(values, q);
      const auto first = std::find_if(x.begin(), x.end(), finite);
      if (first == x.end()) return false;
      references_.at(q) = *first;
      result.all_y0.at(q) = screening.exact.at(q);
      PooledEnds::Room& room = values.rooms.at(q);
      PooledEnds::make_room(room, block_trials);
      const auto [low, high] = *screening.guards.at(q);
      passes_.at(q).emplace(low, high, room.below.data(), room.above.data(), references_.at(q));
    }
    return true;
  }

  // Adds the part in values.part.
  void add(const Screening& screening, BlockValues& values, BlockResult& result) noexcept {
    for (std::size_t q = 0; q < checked_count; ++q) {
      if (!passes_.at(q)) continue;
      passes_.at(q)->add(row(values, q));
      if (result.all_y0.at(q)) result.all_y0.at(q) = all_equal(row(values, q), screening.y0.at(q));
    }
  }

  // The screenings and the figures from the splits; false where one needs the whole block.
  // Every quantity's sums are looked at first, so that a block that needs it claims no room
  // in the store before it is screened whole.
  [[nodiscard]] bool finish(const Screening& screening, BlockValues& values, BlockResult& result,
                            PooledEnds::Store& store) noexcept {
    std::array<Split, checked_count> splits{};
    for (std::size_t q = 0; q < checked_count; ++q) {
      if (!passes_.at(q)) continue;
      splits.at(q) = passes_.at(q)->result();
      const LaneSums sums = splits.at(q).sums;
      if (!finite(sums.total) || !finite(sums.squares)) return false;
    }
    for (std::size_t q = 0; q < checked_count; ++q) {
      if (!passes_.at(q)) continue;
      const auto [low, high] = *screening.guards.at(q);
      if (!PooledEnds::finish_screen(splits.at(q), {}, block_trials, low, high,
                                     result.screened.at(q), values.rooms.at(q), &store,
                                     screening.hints.at(q))) {
        return false;
      }
      moments_of_finite(block_trials, references_.at(q), splits.at(q).sums, result.figures.at(q));
    }
    return true;
  }

 private:
  [[nodiscard]] static std::span<const double> row(const BlockValues& values, std::size_t q) {
    return values.part.all().subspan(q * part_trials, part_trials);
  }

  std::array<std::optional<SplitPass>, checked_count> passes_;
  std::array<double, checked_count> references_{};
};

// The same, deriving and screening the values a part of the block at a time, each part of
// every quantity while it is in the first cache, the block's values never whole: the result
// is that of screen_whole(), the same bits. Returns false where it cannot give it, which is
// as good as never the case for a block screened by a worker: where a checked quantity has
// no guards, or no finite value among its first part's (the reference of its sums), or
// where the block's sums are not finite, or its own ends lie between the guards (each then
// needs the whole row).
[[nodiscard]] bool screen_in_parts(const Screening& screening, BlockValues& values,
                                   BlockResult& result, PooledEnds::Store& store) noexcept {
  for (std::size_t q = 0; q < checked_count; ++q) {
    if (screening.checked.at(q) && !screening.guards.at(q)) return false;
  }
  derive_part(values, 0);
  PartPasses passes;
  if (!passes.start(screening, values, result)) return false;
  for (std::size_t first = 0; first < block_trials; first += part_trials) {
    if (first > 0) derive_part(values, first);
    passes.add(screening, values, result);
  }
  return passes.finish(screening, values, result, store);
}

// Fills block `block` into `values` and its result into `result`: for each quantity its
// figures, its values beyond the guards, and whether every value is y0, the part of the
// merge that needs no other block.
void fill_block(const Readings& readings, std::span<const Source> sources, const CheckPlan& plan,
                const Screening& screening, std::uint64_t block, BlockValues& values,
                BlockResult& result, PooledEnds::Store& store) noexcept {
  fill_inputs(readings, sources, plan, block, values);
  if (!screen_in_parts(screening, values, result, store)) {
    screen_whole(screening, values, result, store);
  }
}

}  // namespace

CoverageRanks coverage_ranks(std::uint64_t M) noexcept {
  assert(M >= 40);
  // q is the integer part of 0.95 M + 1/2; r is (M - q) / 2, or (M - q + 1) / 2 when odd.
  const std::uint64_t q = (95 * M + 50) / 100;
  return {(M - q + 1) / 2, q};
}

void PooledEnds::set_guards(std::span<const double> x) {
  scratch_.assign(x.begin(), x.end());
  const std::size_t g = guard_index(x.size());
  guard_low_ = kth_smallest(scratch_, g);
  guard_high_ = kth_smallest(std::span<double>(scratch_).subspan(g), x.size() - 1 - 2 * g);
  guarded_ = true;
}

void PooledEnds::widen_guards(std::span<const double> x) {
  const double low = guard_low_;
  const double high = guard_high_;
  const bool before = guarded_;
  set_guards(x);
  if (before) {
    guard_low_ = std::max(guard_low_, low);
    guard_high_ = std::min(guard_high_, high);
  }
}

void PooledEnds::Store::reserve(std::size_t values) {
  if (values <= capacity_) return;
  room_ = Buffer{values};
  capacity_ = values;
  clear();
}

double* PooledEnds::Store::claim(std::size_t n) noexcept {
  // Past the end, `used_` only grows: every later claim fails as well.
  const std::size_t at = used_.fetch_add(n, std::memory_order_relaxed);
  return at <= capacity_ && n <= capacity_ - at ? room_.data() + at : nullptr;
}

void PooledEnds::make_room(Room& room, std::size_t trials) {
  // Not initialised: of a block's room only the few pages written are ever touched.
  for (Buffer* r : {&room.below, &room.above, &room.within.front(), &room.within.back()}) {
    if (r->size() < trials + order_slack) *r = Buffer{trials + order_slack};
  }
}

void PooledEnds::screen(std::span<const double> x, double low, double high, Screened& s, Room& room,
                        Store* store, const Hints& hints, double reference) {
  assert(x.size() >= 40);
  make_room(room, x.size());
  const Split split =
      arithmetic::split(x, low, high, room.below.data(), room.above.data(), reference);
  [[maybe_unused]] const bool done =
      finish_screen(split, x, x.size(), low, high, s, room, store, hints);
  assert(done);
}

bool PooledEnds::finish_screen(const Split& split, std::span<const double> x, std::size_t trials,
                               double low, double high, Screened& s, Room& room, Store* store,
                               const Hints& hints) {
  assert(trials >= 40 && (x.empty() || x.size() == trials));
  s.guard_low = low;
  s.guard_high = high;
  s.trials = trials;
  s.sums = split.sums;
  const std::array<std::span<const double>, 2> beyond{
      std::span<const double>(room.below.data(), split.below),
      std::span<const double>(room.above.data(), split.above)};
  std::array<std::size_t, 2> within{};
  for (std::size_t e = 0; e < 2; ++e) {
    s.band.at(e) = hints.bands.at(e);
    if (!hints.bands.at(e)) continue;
    const auto [a, b] = *hints.bands.at(e);
    const Within w = arithmetic::within(beyond.at(e), a, b, e == 0, room.within.at(e).data());
    within.at(e) = w.kept;
    s.beyond.at(e) = w.beyond;
  }
  // Only the few kept are handed on: a block in flight holds these, not the room. Against
  // bands at both ends, a look needs only the values within them: the others are counted.
  s.kept = !hints.bands[0] || !hints.bands[1];
  s.below_count = split.below;
  s.above_count = split.above;
  const std::size_t tails = s.kept ? split.below + split.above : 0;
  const std::size_t kept = tails + within[0] + within[1];
  double* part = store != nullptr ? store->claim(kept) : nullptr;
  s.own.clear();
  if (part == nullptr) {
    s.own.resize(kept);
    part = s.own.data();
  }
  s.below = s.above = {};
  if (s.kept) {
    s.below = {part, split.below};
    s.above = {part + split.below, split.above};
    std::copy(beyond[0].begin(), beyond[0].end(), s.below.begin());
    std::copy(beyond[1].begin(), beyond[1].end(), s.above.begin());
  }
  double* next = part + tails;
  for (std::size_t e = 0; e < 2; ++e) {
    std::copy_n(room.within.at(e).data(), within.at(e), next);
    s.within.at(e) = {next, within.at(e)};
    next += within.at(e);
  }
  s.at_low = split.at_low;
  s.at_high = split.at_high;
  // The block's own ends from its values beyond the guards, which are few; from the whole
  // block where they do not reach that far.
  const CoverageRanks k = coverage_ranks(trials);
  const std::uint64_t low_index = k.r - 1;              // from the smallest
  const std::uint64_t high_index = trials - k.r - k.q;  // from the largest
  // In the room, which they may reorder.
  const std::span<double> below(room.below.data(), split.below);
  const std::span<double> above(room.above.data(), split.above);
  double end_low = near_end(below, low_index, true, hints.block_ends[0], room.within[0]);
  double end_high = near_end(above, high_index, false, hints.block_ends[1], room.within[1]);
  if (std::isnan(end_low)) end_low = smallest(below, s.at_low, low, low_index);
  if (std::isnan(end_high)) end_high = largest(above, s.at_high, high, high_index);
  if (std::isnan(end_low) || std::isnan(end_high)) {
    if (x.empty()) return false;
    s.scratch.assign(x.begin(), x.end());
    end_low = kth_smallest(s.scratch, low_index);
    end_high = kth_smallest(s.scratch, k.r + k.q - 1);
  }
  s.ends = {end_low, end_high};
  return true;
}

void PooledEnds::keep(std::span<const double> x) {
  assert(guarded_);
  screen(x, guard_low_, guard_high_, screened_, room_, nullptr, Hints{}, 0);
  (void)add(screened_);
}

std::array<double, 2> PooledEnds::add(std::span<const double> x) {
  assert(x.size() >= 40);
  if (!guarded_) set_guards(x);
  screen(x, guard_low_, guard_high_, screened_, room_, nullptr, Hints{}, 0);
  return add(screened_);
}

PooledEnds::Hints PooledEnds::hints() const noexcept {
  Hints h;
  if (low_band_.set) h.bands[0] = {low_band_.a, low_band_.b};
  if (high_band_.set) h.bands[1] = {high_band_.a, high_band_.b};
  h.block_ends = {low_ends_.band(), high_ends_.band()};
  return h;
}

std::array<double, 2> PooledEnds::add(Screened& s) {
  assert(guarded_ && s.guard_low == guard_low_ && s.guard_high == guard_high_);
  const std::array<std::span<const double>, 2> beyond{s.below, s.above};
  std::size_t e = 0;
  for (Band* band : {&low_band_, &high_band_}) {
    const Limits& against = s.band.at(e);
    if (!band->set) {
      // Nothing to keep up.
    } else if (against == Limits{{band->a, band->b}}) {
      band->within.insert(band->within.end(), s.within.at(e).begin(), s.within.at(e).end());
      band->outside += s.beyond.at(e);
    } else if (against && (*against)[0] <= band->a && band->b <= (*against)[1]) {
      // Screened against a band that holds this one, set before it narrowed: the values of
      // this one are among those within that one.
      band->take(s.within.at(e), e == 0);
      band->outside += s.beyond.at(e);
    } else if (s.kept) {
      band->take(beyond.at(e), e == 0);
    } else {
      band->reset();  // to be set anew from the values rebuilt by a rescan
    }
    ++e;
  }
  below_count_ += s.below_count;
  above_count_ += s.above_count;
  complete_ = complete_ && s.kept;
  below_.take(s.below);
  above_.take(s.above);
  if (!s.own.empty()) below_.owned.push_back(std::move(s.own));
  s.own = {};
  s.below = s.above = {};
  s.within = {};
  s.band = {};
  at_low_ += s.at_low;
  at_high_ += s.at_high;
  trials_ += s.trials;
  low_ends_.add(s.ends[0]);
  high_ends_.add(s.ends[1]);
  return s.ends;
}

void PooledEnds::clear() noexcept {
  guarded_ = false;
  guard_low_ = guard_high_ = 0;
  forget_values();
}

void PooledEnds::forget_values() noexcept {
  below_.clear();
  above_.clear();
  complete_ = true;
  below_count_ = above_count_ = 0;
  at_low_ = at_high_ = trials_ = 0;
  low_ends_ = high_ends_ = EndSpread{};
  for (Band* band : {&low_band_, &high_band_}) {
    band->reset();
    band->last.reset();
    band->last_blocks = 0;
  }
}

void PooledEnds::Band::reset() noexcept {
  set = false;
  a = b = 0;
  outside = 0;
  set_blocks = 0;
  within.clear();
}

void PooledEnds::Tail::take(std::span<const double> x) {
  count += x.size();
  blocks.push_back(x);
}

void PooledEnds::Tail::clear() noexcept {
  blocks.clear();
  owned.clear();
  count = 0;
}

std::span<double> PooledEnds::Tail::gather(std::vector<double>& all) const {
  all.clear();
  all.reserve(count);
  for (const std::span<const double> x : blocks) all.insert(all.end(), x.begin(), x.end());
  return all;
}

std::optional<std::array<double, 2>> PooledEnds::guards() const noexcept {
  if (!guarded_) return std::nullopt;
  return std::array<double, 2>{guard_low_, guard_high_};
}

bool PooledEnds::covers() const noexcept {
  if (trials_ == 0) return true;
  const CoverageRanks k = coverage_ranks(trials_);
  return k.r <= below_count_ + at_low_ && trials_ - k.r - k.q + 1 <= above_count_ + at_high_;
}

void PooledEnds::EndSpread::add(double x) noexcept {
  if (!finite(x)) {
    finite_ = false;
    return;
  }
  ++n_;
  const double step = x - mean_;
  mean_ += step / static_cast<double>(n_);
  squares_ += step * (x - mean_);
}

std::optional<std::array<double, 2>> PooledEnds::EndSpread::band() const noexcept {
  // Ten blocks at least, so that the spread itself is known well enough.
  if (!finite_ || n_ < 10) return std::nullopt;
  const double half = 4 * std::sqrt(squares_ / static_cast<double>(n_ - 1));
  return std::array<double, 2>{mean_ - half, mean_ + half};
}

std::optional<std::array<double, 2>> PooledEnds::EndSpread::band_about(double end) const noexcept {
  if (!finite_ || n_ < 10) return std::nullopt;
  // The end of all trials moves, from these blocks to any number more, by less than the
  // spread of one block's end over sqrt(blocks): eight times that, so that a band set now
  // holds the end until the blocks have grown fourfold, when it is set anew.
  const double half = 8 * sd() / std::sqrt(static_cast<double>(n_));
  return std::array<double, 2>{end - half, end + half};
}

void PooledEnds::Band::narrow(double a_new, double b_new, bool low) noexcept {
  // In place: within() writes each value kept no later than where it read it.
  const Within w = arithmetic::within(within, a_new, b_new, low, within.data());
  within.resize(w.kept);
  outside += w.beyond;
  a = a_new;
  b = b_new;
}

void PooledEnds::Band::take(std::span<const double> x, bool low) noexcept {
  // A chunk at a time, so that the room made past the values within, which are few, stays
  // small when all the values kept are taken.
  constexpr std::size_t chunk = 4096;
  for (std::size_t t = 0; t < x.size(); t += chunk) {
    const std::span<const double> part = x.subspan(t, std::min(chunk, x.size() - t));
    const std::size_t m = within.size();
    within.resize(m + part.size() + order_slack);
    const Within w = arithmetic::within(part, a, b, low, within.data() + m);
    within.resize(m + w.kept);
    outside += w.beyond;
  }
}

double PooledEnds::from_band(Band& band, const EndSpread& spread, const Tail& kept, bool complete,
                             std::uint64_t index, bool low) {
  const std::uint64_t blocks = spread.blocks();
  // A band about a look's end is narrower the more blocks there are: set anew once they have
  // grown fourfold. The new band lies within the old one as good as always, and then its
  // values are those of the old band's that lie within it.
  if (band.set && band.last && blocks >= 4 * band.set_blocks) {
    const auto ab = spread.band_about(*band.last);
    if (ab && (*ab)[0] >= band.a && (*ab)[1] <= band.b) {
      band.narrow((*ab)[0], (*ab)[1], low);
      band.set_blocks = blocks;
    } else {
      band.reset();
    }
  }
  if (!band.set) {
    const auto ab = band.last ? spread.band_about(*band.last) : spread.band();
    if (!ab || !complete) return std::numeric_limits<double>::quiet_NaN();
    band.reset();
    band.set = true;
    band.set_blocks = blocks;
    band.a = (*ab)[0];
    band.b = (*ab)[1];
    for (const std::span<const double> x : kept.blocks) band.take(x, low);
  }
  const std::uint64_t n = band.within.size();
  if (index < band.outside || index >= band.outside + n) {
    band.reset();
    return std::numeric_limits<double>::quiet_NaN();
  }
  // The index-th from the band's end, counted from its smallest (low) or largest value.
  const std::uint64_t k = index - band.outside;
  const double end = near_last(band, spread, k, low);
  return std::isnan(end) ? kth_smallest(band.within, low ? k : n - 1 - k) : end;
}

double PooledEnds::near_last(Band& band, const EndSpread& spread, std::uint64_t k, bool low) {
  // Within the band, the end lies close to where the last look found it: it moves, from
  // `last_blocks` blocks to these, by about sd sqrt(1 / last_blocks - 1 / blocks), sd being
  // that of one block's end. The selection runs on the values within four times that, a
  // pass over the band's values finding them.
  const std::uint64_t blocks = spread.blocks();
  if (!band.last || band.last_blocks == 0 || band.last_blocks >= blocks) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double move = spread.sd() * std::sqrt(1 / static_cast<double>(band.last_blocks) -
                                              1 / static_cast<double>(blocks));
  band.window.resize(band.within.size() + order_slack);
  const Within w = arithmetic::within(band.within, *band.last - 4 * move, *band.last + 4 * move,
                                      low, band.window.data());
  if (k < w.beyond || k - w.beyond >= w.kept) return std::numeric_limits<double>::quiet_NaN();
  const std::uint64_t j = k - w.beyond;
  return kth_smallest(std::span<double>(band.window).first(w.kept), low ? j : w.kept - 1 - j);
}

std::array<double, 2> PooledEnds::ends() noexcept {
  const std::optional<std::array<double, 2>> known = ends_if_known();
  assert(known);
  return *known;
}

std::optional<std::array<double, 2>> PooledEnds::ends_if_known() noexcept {
  assert(covers() && trials_ > 0);
  const CoverageRanks k = coverage_ranks(trials_);
  const std::uint64_t low_index = k.r - 1;
  const std::uint64_t high_index = trials_ - k.r - k.q;
  // Both ends lie, as good as always, within four standard deviations of the blocks' own
  // ends about their mean, and once a look has found them, within a narrower band about
  // where it found them (EndSpread): the selection runs on the few values there, and on all
  // the values kept only where the end is not among them. Beyond the values below a guard
  // come those equal to it.
  double low = std::numeric_limits<double>::quiet_NaN();
  double high = low;
  if (low_index < below_count_) {
    low = from_band(low_band_, low_ends_, below_, complete_, low_index, true);
    if (std::isnan(low) && !complete_) return std::nullopt;
    if (std::isnan(low)) low = smallest(below_.gather(scratch_), 0, guard_low_, low_index);
  } else {
    low = guard_low_;
  }
  if (high_index < above_count_) {
    high = from_band(high_band_, high_ends_, above_, complete_, high_index, false);
    if (std::isnan(high) && !complete_) return std::nullopt;
    if (std::isnan(high)) high = largest(above_.gather(scratch_), 0, guard_high_, high_index);
  } else {
    high = guard_high_;
  }
  low_band_.last = low;
  high_band_.last = high;
  low_band_.last_blocks = low_ends_.blocks();
  high_band_.last_blocks = high_ends_.blocks();
  return std::array<double, 2>{low, high};
}

std::uint64_t next_look(std::uint64_t blocks) noexcept {
  // Ten steps per decade, each about 1.25 times the one before; in the first decade they
  // give 1, 2, 3, 4, 5, 6 and 8 blocks.
  constexpr std::array<std::uint64_t, 10> steps{10, 12, 15, 20, 25, 30, 40, 50, 60, 80};
  for (std::uint64_t scale = 1;; scale *= 10) {
    for (const std::uint64_t step : steps) {
      const std::uint64_t look = step * scale / 10;
      if (look > blocks && look >= 2) return look;
    }
  }
}

std::uint64_t look_count(std::uint64_t cap_blocks) noexcept {
  assert(cap_blocks >= 1);
  std::uint64_t looks = 1;  // at the cap
  for (std::uint64_t h = next_look(0); h < cap_blocks; h = next_look(h)) ++looks;
  return looks;
}

// Why this k. The verdict at a look compares d with delta, d - k s > delta or d + k s < delta,
// s being the standard deviation of an end estimated from h blocks: (d - d_true) / s follows
// Student's t with h - 1 degrees of freedom (the block ends are near normal, JCGM 101, 7.9.4
// notes), so a test at one look and one end is wrong with probability alpha / 2 at the
// quantile 1 - alpha / 2. The run looks up to `looks` times, each time at two ends, and stops
// at the first verdict: by Bonferroni's inequality the chance that any look calls a wrong
// verdict is at most the sum over looks, looks * (2 * alpha / 2) with alpha = 0.01 / looks,
// hence the quantile 1 - 0.01 / (2 looks), for a total of 1 %. A fixed schedule, rather than
// a look after every block, keeps the number of looks small (27 up to 10^7 trials instead of
// 1000), which keeps k small where most runs end. The looks are strongly correlated, so the
// true rate is well below 1 %.
double certainty_factor(std::uint64_t blocks, std::uint64_t looks) noexcept {
  assert(blocks >= 2 && looks >= 1);
  constexpr double alpha = 0.01;
  // Infinite, so that no verdict is taken, were Boost ever unable to give it.
  return students_t_quantile(1 - alpha / (2 * static_cast<double>(looks)), blocks - 1);
}

CheckResult MonteCarlo::check(const Readings& readings, const Derived& first_order,
                              std::span<const Source> sources, const CheckPlan& plan) noexcept {
  const unsigned threads = std::clamp(plan.threads, 1U, max_threads);
  if (threads > 1) {
    try {
      return check_on(threads, readings, first_order, sources, plan);
    } catch (const std::system_error&) {
      // No thread could start: the same result on this thread alone.
    }
  }
  return check_on(1, readings, first_order, sources, plan);
}

CheckResult MonteCarlo::check_on(unsigned threads, const Readings& readings,
                                 const Derived& first_order, std::span<const Source> sources,
                                 const CheckPlan& plan) {
  Run run(first_order, plan, pools_);
  if (!run.any_checked()) return run.result();
  const std::uint64_t cap = cap_blocks(plan);
  // The pools no longer hold values of an earlier check: the store's room is free. Room
  // for 10 % of every quantity's trials up to the default cap, as much as would be kept were
  // no band ever set (only the pages written are taken); beyond, in the blocks' own vectors.
  store_.clear();
  store_.reserve(checked_count * std::min(cap, stored_blocks) * block_trials / 10);
  // The values of a block are needed only while it is filled: one set per thread, the
  // first the merge step's, for the blocks it fills in the runner and for those it fills
  // itself (block 0, and again where needed), which it never does while filling in the
  // runner. A block's result is small, so the window is wide: the workers fill on far
  // ahead while the merge step looks.
  const std::size_t window = threads == 1 ? 1 : window_per_thread * std::size_t{threads};
  if (slots_.size() < window + 1) slots_.resize(window + 1);
  if (values_.size() < threads) values_.resize(threads);
  BlockValues& own = values_.at(0);
  const auto block_again = [&](std::uint64_t b) -> std::span<const double> {
    fill_values(readings, sources, plan, b, own);
    return own.values.all();
  };
  std::uint64_t look = next_look(0);
  // Whether the run is done after h blocks: at a look, or at the cap.
  const auto done = [&](std::uint64_t h) {
    const bool last = h >= cap;
    if (h != look && !last) return false;
    if (run.look(h, last, block_again)) return true;
    look = next_look(h);
    return false;
  };
  // Block 0, on this thread, sets the guards that every later block is screened against
  // (it is screened by the merge step).
  fill_block(readings, sources, plan, run.screening(), 0, own, slots_.at(window), store_);
  run.add(slots_.at(window), own.values.all(), block_again);
  if (done(1)) return run.result();
  // What the workers screen against: the guards, and the bands of the last look, which the
  // merge step replaces after each look (a block screened against others is screened again
  // where it is merged, so the result does not depend on which one a block saw).
  std::mutex mutex;
  std::shared_ptr<const Screening> screening = std::make_shared<const Screening>(run.screening());
  // Block b of the runner is block b + 1 of the run, which ends at the cap at the latest.
  // Each thread fills into its own set of values, which stays in its core's cache from one
  // block to the next.
  // With one thread the runner uses none of them; made all the same, which starts none.
  if (!workers_) workers_ = std::make_unique<Workers>();
  OrderedBlocks blocks{threads, window, cap - 1,
                       [&](std::uint64_t b, std::size_t slot, unsigned thread) {
                         std::shared_ptr<const Screening> against;
                         {
                           const std::lock_guard lock{mutex};
                           against = screening;
                         }
                         fill_block(readings, sources, plan, *against, b + 1, values_.at(thread),
                                    slots_.at(slot), store_);
                       },
                       *workers_};
  for (std::uint64_t h = 2;; ++h) {
    const OrderedBlocks::Filled filled = blocks.next();
    assert(filled.block == h - 2);
    run.add(slots_.at(filled.slot), {}, block_again);
    const std::uint64_t looked = look;
    if (done(h)) break;
    if (look == looked) continue;
    auto next = std::make_shared<const Screening>(run.screening());
    const std::lock_guard lock{mutex};
    screening = std::move(next);
  }
  return run.result();
}

}  // namespace arithmetic
