// The Monte Carlo check of the first-order uncertainties: the readings' distributions are
// propagated through derive() itself, and the 95 % interval that comes out is compared with
// the first-order one, after the adaptive procedure and the validation of JCGM 101
// (GUM Supplement 1).
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "arithmetic/order.hpp"
#include "arithmetic/quantities.hpp"
#include "arithmetic/random.hpp"
#include "arithmetic/sources.hpp"

namespace arithmetic {

class Workers;  // blocks.hpp

struct CheckPlan {
  Distribution distribution = Distribution::normal;
  // Checked after each block: the run ends with the block that reaches it.
  std::uint64_t max_trials = 10'000'000;
  std::uint64_t seed = 0;
  // The threads that fill the blocks, 1 to max_threads (blocks.hpp); 1 starts none. The
  // result does not depend on it.
  unsigned threads = 1;
};

// Trials per block.
inline constexpr std::size_t block_trials = 10'000;

enum class Verdict {
  validated,       // the first-order 95 % interval agrees with the Monte Carlo one within delta
  not_validated,   // it does not: the Monte Carlo interval is the one to use
  not_stabilised,  // the trials allowed did not decide
  not_checked,     // the first-order value or uncertainty is not finite
};

// The check of one derived quantity. Figures that do not exist are empty: all of them for
// a quantity not checked; mean and sd when some block had fewer than two finite trials;
// low and high when an end of the interval is not finite (then the verdict is
// not_validated, since the Monte Carlo interval is unbounded).
struct QuantityCheck {
  Verdict verdict = Verdict::not_checked;
  double y0 = 0, u0 = 0;            // the first-order value and uncertainty
  std::optional<double> mean, sd;   // of all finite trials
  std::optional<double> low, high;  // the 95 % interval of all trials (JCGM 101, 7.9.4)
  std::optional<double> linear_low, linear_high;  // y0 -+ 1.96 u0
  // The numerical standard deviations of the four figures above, from the spread of the
  // blocks' own figures: sqrt(sum (q_r - q)^2 / (h (h - 1))) over h blocks; empty with fewer
  // than two blocks or when the figure is empty.
  std::optional<double> s_mean{}, s_sd{}, s_low{}, s_high{};
  double delta = 0;  // the tolerance of u0, which the verdict uses; 0 when u0 is 0
  // The tolerance of the interval printed: tolerance((high - low) / (2 * 1.96)), the standard
  // uncertainty that the Monte Carlo interval implies; 0 when the interval is a point or
  // does not exist.
  double interval_delta = 0;
  double moments_delta = 0;      // tolerance(sd); 0 when sd is 0 or does not exist
  bool settled = false;          // 2 s <= interval_delta for low and for high
  bool moments_settled = false;  // 2 s <= moments_delta for mean and for sd
  std::uint64_t non_finite = 0;  // trials whose value was infinite or NaN
};

struct CheckResult {
  // In the order of Derived: i, u, R, P, ra, rv.
  // The derived quantities in the order of the table: the check of quantities[first_derived + n]
  // is quantities[n] here.
  std::array<QuantityCheck, derived_count> quantities;
  std::uint64_t trials = 0;
  std::uint64_t seed = 0;
  Distribution distribution = Distribution::normal;
};

// The ranks of the probabilistically symmetric 95 % coverage interval of M trials (JCGM 101,
// 7.9.4): q = 0.95 M rounded to an integer (halves up), r = (M - q) / 2 rounded up; the
// interval runs from the r-th to the (r + q)-th smallest trial, counted from 1. Requires
// M >= 40, so that r >= 1.
struct CoverageRanks {
  std::uint64_t r = 0, q = 0;
};
[[nodiscard]] CoverageRanks coverage_ranks(std::uint64_t M) noexcept;

// Doubles that are each written before they are read: not initialised, so that their pages
// are first touched, if ever, by the thread that writes them. Only an array of unique_ptr
// leaves them so, as a vector cannot.
// NOLINTBEGIN(modernize-avoid-c-arrays)
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t n) : data_(std::make_unique_for_overwrite<double[]>(n)), size_(n) {}
  [[nodiscard]] double* data() noexcept { return data_.get(); }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::span<double> all() noexcept { return {data_.get(), size_}; }
  [[nodiscard]] std::span<const double> all() const noexcept { return {data_.get(), size_}; }

 private:
  std::unique_ptr<double[]> data_;
  std::size_t size_ = 0;
};
// NOLINTEND(modernize-avoid-c-arrays)

// The ends of the 95 % interval of all the trials of a run, without keeping them all: the
// first block sets a guard limit at each end, at its 4 % and 96 % points, and only the values
// beyond a guard are kept (those equal to it only counted), about 8 % of the trials. Once a
// look has found the ends, a band about each holds the few values it selects among; blocks
// screened against the bands keep only those, and count the rest. Where too few lie beyond
// a guard for the rank wanted (the first block was not like the later ones), rescan() widens
// the guards over every block so far; where an end leaves its band and not every value is
// kept, it rebuilds them likewise. Values are doubles without NaN (infinities allowed);
// blocks may differ in size, each with at least 40 values.
class PooledEnds {
 public:
  // A pair of limits [a, b], where set.
  using Limits = std::optional<std::array<double, 2>>;
  // A block's values beyond a pair of guards, and the block's own ends: what add() finds in
  // a block, found apart from the values kept, so that blocks may be screened on other
  // threads than the one that adds them.
  struct Screened {
    double guard_low = 0, guard_high = 0;
    // The values below guard_low and above guard_high, in a Store or in `own`, where kept:
    // a block screened against bands at both ends keeps only the values within them (and
    // below and above are empty), its counts beyond the guards all the same.
    bool kept = true;
    std::size_t below_count = 0, above_count = 0;
    std::span<double> below, above;
    // Where bands were given, at the low end and at the high: of the values below and above,
    // those within the band, in the same place, and the count of those beyond it.
    std::array<Limits, 2> band{};
    std::array<std::span<const double>, 2> within{};
    std::array<std::uint64_t, 2> beyond{};
    std::vector<double> own;
    LaneSums sums;  // lane_sums(x, reference), taken in the same pass
    std::uint64_t at_low = 0, at_high = 0;
    std::uint64_t trials = 0;
    std::array<double, 2> ends{};  // ranks r and r + q of the block's values
    std::vector<double> scratch;   // a copy of the block, where the ends lie inside the guards
  };
  // Room for the values of a whole block beyond each guard, where screen() finds them before
  // it copies the few there are on.
  struct Room {
    Buffer below, above;
    std::array<Buffer, 2> within;
  };
  // Room that the threads screening the blocks of a run share for the values they keep, so
  // that neither the threads nor the merge step allocate or copy them block by block. A part
  // is claimed at a time, on any thread; the parts stay until clear().
  class Store {
   public:
    Store() = default;
    // Moved only while no part is claimed.
    Store(Store&& other) noexcept { *this = std::move(other); }
    Store& operator=(Store&& other) noexcept {
      room_ = std::move(other.room_);
      capacity_ = std::exchange(other.capacity_, 0);
      used_.store(other.used_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
      return *this;
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store() = default;
    // Room for `values` values in all, made only where there is less; its memory is taken
    // only as it is written. Not while parts are claimed.
    void reserve(std::size_t values);
    // A part of n values; nullptr when the room is used up.
    [[nodiscard]] double* claim(std::size_t n) noexcept;
    // Gives every part back; not while any is in use.
    void clear() noexcept { used_.store(0, std::memory_order_relaxed); }

   private:
    Buffer room_;
    std::size_t capacity_ = 0;
    std::atomic<std::size_t> used_{0};
  };
  // What the merge step knows of where a block's values lie, at the low end and at the high:
  // the bands within which a look selects the ends, and where the blocks' own ends lie. They
  // spare work, and never change a result.
  struct Hints {
    std::array<Limits, 2> bands{}, block_ends{};
  };
  // Screens block x (at least 40 values) against the guards low and high, into `s`, through
  // `room`, keeping the values beyond the guards in `store` or, where it is full or null, in
  // s.own, and takes lane_sums(x, reference) in the same pass; after a rescan the guards may
  // cross, a value then lying beyond both. Where
  // `hints` has bands (as hints() gives them), also finds the values within them, which
  // spares the merge step its pass over the block's values.
  static void screen(std::span<const double> x, double low, double high, Screened& s, Room& room,
                     Store* store, const Hints& hints, double reference);
  // The same in two steps, for a block whose values come a part at a time: make_room() for
  // its `trials` values, then a split of them against the guards (order.hpp) into
  // room.below and room.above, then finish_screen() with the split. The block's values x
  // may be left empty there: finish_screen() then returns false, `s` unfinished, where the
  // block's own ends lie between the guards, where only x holds them.
  static void make_room(Room& room, std::size_t trials);
  [[nodiscard]] static bool finish_screen(const Split& split, std::span<const double> x,
                                          std::size_t trials, double low, double high, Screened& s,
                                          Room& room, Store* store, const Hints& hints);
  [[nodiscard]] Hints hints() const noexcept;

  // Empties it for a new run.
  void clear() noexcept;
  // Whether every value beyond the guards is kept: not once a block screened against bands
  // has been added, until a rescan.
  [[nodiscard]] bool complete() const noexcept { return complete_; }
  // Adds one block; returns the block's own ends, ranks r and r + q of its values.
  std::array<double, 2> add(std::span<const double> x);
  // Adds a block screened against the guards that guards() gives; its values beyond them
  // must stay where they are until clear() (s.own is taken, and s left empty). Returns the
  // block's own ends.
  std::array<double, 2> add(Screened& s);
  // The guards, low and high, once the first block has set them.
  [[nodiscard]] std::optional<std::array<double, 2>> guards() const noexcept;
  // Whether the values kept reach ranks r and r + q of the trials added so far.
  [[nodiscard]] bool covers() const noexcept;
  // Sets the guards anew so that each of the `blocks` blocks has its 4 % and 96 % points
  // beyond them, and rebuilds the kept values from the blocks, which `block(b)` gives again
  // as a span, b from 0; the trials added before are replaced by those of the blocks.
  template <class Blocks>
  void rescan(std::uint64_t blocks, Blocks&& block);
  // The r-th and (r + q)-th smallest of all trials added; requires covers(), trials > 0 and
  // complete(). Reorders the values kept.
  [[nodiscard]] std::array<double, 2> ends() noexcept;
  // The same where not every value beyond the guards is kept: where the bands do not hold
  // the ends, the values are rebuilt from the blocks (`blocks` of them, as rescan() takes
  // them) first.
  template <class Blocks>
  [[nodiscard]] std::array<double, 2> ends(std::uint64_t blocks, Blocks&& block);
  [[nodiscard]] std::uint64_t trials() const noexcept { return trials_; }
  // The values kept, for the memory they take.
  [[nodiscard]] std::size_t kept() const noexcept { return below_.count + above_.count; }

 private:
  void set_guards(std::span<const double> x);
  void widen_guards(std::span<const double> x);
  // Drops the values kept and their counts, keeping the guards and the memory.
  void forget_values() noexcept;
  void keep(std::span<const double> x);

  // The ends, where the bands hold them or every value beyond the guards is kept; else empty.
  [[nodiscard]] std::optional<std::array<double, 2>> ends_if_known() noexcept;

  bool guarded_ = false;
  bool complete_ = true;
  std::uint64_t below_count_ = 0, above_count_ = 0;  // the values beyond the guards, kept or not
  double guard_low_ = 0, guard_high_ = 0;
  // The values kept at one end, as the blocks' screenings found them: each block's taken
  // whole, never copied, on the thread that merges the blocks.
  struct Tail {
    std::vector<std::span<const double>> blocks;
    std::vector<std::vector<double>> owned;  // the blocks' values not in a Store
    std::size_t count = 0;
    void take(std::span<const double> x);
    void clear() noexcept;
    // All the values in `all`, for a selection among them.
    [[nodiscard]] std::span<double> gather(std::vector<double>& all) const;
  };
  Tail below_, above_;                      // the values below guard_low_ and above guard_high_
  std::uint64_t at_low_ = 0, at_high_ = 0;  // the values equal to the guards
  std::uint64_t trials_ = 0;
  // The mean and spread of the blocks' own ends at one end, which tell where the end of all
  // trials lies.
  class EndSpread {
   public:
    void add(double x) noexcept;
    [[nodiscard]] std::uint64_t blocks() const noexcept { return n_; }
    // The standard deviation of the blocks' ends; requires two blocks at least.
    [[nodiscard]] double sd() const noexcept {
      return std::sqrt(squares_ / static_cast<double>(n_ - 1));
    }
    // Four standard deviations about the mean; empty before ten blocks, or when a block's
    // end was not finite.
    [[nodiscard]] std::optional<std::array<double, 2>> band() const noexcept;
    // The band about `end`, where a look found the end of all trials after these blocks:
    // eight standard deviations of one block's end over sqrt(blocks) on each side; empty
    // where band() is.
    [[nodiscard]] std::optional<std::array<double, 2>> band_about(double end) const noexcept;

   private:
    std::uint64_t n_ = 0;
    double mean_ = 0, squares_ = 0;
    bool finite_ = true;
  };

  // The values kept at one end that lie within a band [a, b] about where the end of all
  // trials lies, and the count of those beyond it (below a at the low end, above b at the
  // high end), kept up as blocks are added: a look selects among these few.
  struct Band {
    bool set = false;
    double a = 0, b = 0;
    std::uint64_t outside = 0;
    std::uint64_t set_blocks = 0;  // the blocks when the band was set
    std::vector<double> within;
    // The end the last look found, and the blocks then, which reset() keeps.
    std::optional<double> last;
    std::uint64_t last_blocks = 0;
    std::vector<double> window;  // the values of `within` near `last`
    void take(std::span<const double> x, bool low) noexcept;
    // Narrows it to [a_new, b_new], which lies within [a, b].
    void narrow(double a_new, double b_new, bool low) noexcept;
    void reset() noexcept;  // not set, keeping the memory of `within` and `last`
  };
  // The index-th value from the end (from the smallest at the low end, from the largest at
  // the high) selected within the band; NaN where it is not within, the band being then
  // dropped to be set anew.
  [[nodiscard]] static double from_band(Band& band, const EndSpread& spread, const Tail& kept,
                                        bool complete, std::uint64_t index, bool low);
  // The k-th value from the band's end, selected among those near where the last look found
  // the end; NaN where it is not among them.
  [[nodiscard]] static double near_last(Band& band, const EndSpread& spread, std::uint64_t k,
                                        bool low);

  std::vector<double> scratch_;  // a block's copy, for a selection on the whole block
  Screened screened_;            // a block's screening, for add(x)
  Room room_;
  EndSpread low_ends_, high_ends_;
  Band low_band_, high_band_;
};

template <class Blocks>
std::array<double, 2> PooledEnds::ends(std::uint64_t blocks, Blocks&& block) {
  if (const auto known = ends_if_known()) return *known;
  rescan(blocks, block);
  return ends();
}

template <class Blocks>
void PooledEnds::rescan(std::uint64_t blocks, Blocks&& block) {
  for (std::uint64_t b = 0; b < blocks; ++b) widen_guards(block(b));
  forget_values();
  for (std::uint64_t b = 0; b < blocks; ++b) keep(block(b));
}

// The block counts at which the check looks at its figures: 2, 3, 4, 5, 6, 8, then 10, 12,
// 15, 20, 25, 30, 40, 50, 60, 80 times each power of ten. Returns the first look after
// `blocks` blocks.
[[nodiscard]] std::uint64_t next_look(std::uint64_t blocks) noexcept;

// The looks of a run whose cap is `cap_blocks` blocks (>= 1): those of next_look() below the
// cap, and the cap itself; 27 for the default cap of 1000 blocks.
[[nodiscard]] std::uint64_t look_count(std::uint64_t cap_blocks) noexcept;

// The factor k of the verdicts' d -+ k s after `blocks` blocks (>= 2) in a run of `looks`
// looks: the two-sided quantile of Student's t with blocks - 1 degrees of freedom at
// 1 - 0.01 / (2 looks), so that over all looks a verdict is wrong with probability 1 % at
// most (see the definition); 1719 at 2 blocks of 27 looks, 5.5 at 10, 3.6 at 1000.
[[nodiscard]] double certainty_factor(std::uint64_t blocks, std::uint64_t looks) noexcept;

// The numerical tolerance of a first-order uncertainty u0 > 0 (finite): u0 rounded to two
// significant digits is c * 10^l with c from 10 to 99, and delta = 10^l / 2.
[[nodiscard]] double tolerance(double u0) noexcept;

// Runs checks; holds the memory of the blocks and of the values each quantity keeps, reused
// from check to check.
class MonteCarlo {
 public:
  MonteCarlo();
  MonteCarlo(const MonteCarlo&) = delete;
  MonteCarlo& operator=(const MonteCarlo&) = delete;
  MonteCarlo(MonteCarlo&& other) noexcept;
  MonteCarlo& operator=(MonteCarlo&& other) noexcept;
  ~MonteCarlo();

  // Checks the first-order result `first_order` = derive(readings, sources).
  //
  // Each trial of a block of block_trials draws every source (u times a standard normal
  // variate, or sqrt(3) u times a uniform one on [-1, 1), as the source's distribution says),
  // moves the readings by it (Source::effect at the readings), and computes the derived
  // quantities' values from the table (NaN counts as +inf). The mean, standard deviation
  // and 95 % interval are those of all trials so far (JCGM 101, 7.9.4, by PooledEnds); their
  // numerical standard deviations s come from the spread of the same figures per block.
  // At the looks of next_look(), and at the cap, with U0 = 1.96 u0,
  // d_low = |y0 - U0 - low|, d_high = |y0 + U0 - high| and k = certainty_factor(h, looks):
  //   not_validated when d_low - k s_low > delta or d_high - k s_high > delta,
  //   validated when d_low + k s_low < delta and d_high + k s_high < delta,
  //   and otherwise the quantity runs on. An unbounded interval is not_validated; a quantity
  //   whose u0 is 0 is validated when every trial gives y0 exactly, not_validated otherwise.
  // A verdict, once taken, stands, and its quantity runs on until its interval is settled:
  // 2 s <= interval_delta at both ends (JCGM 101, 7.9). The run ends at the first look at
  // which every quantity checked has its verdict and, if bounded, a settled interval, or
  // with the block that reaches max_trials; those without a verdict are then
  // not_stabilised. Memory: the values beyond the guards of PooledEnds, 8 % of the trials
  // of six quantities until the bands are set, then those within the bands (about 12 MB in
  // all at 10^7 trials), 0.5 MB of block values per thread (1 MB for the calling thread's,
  // which holds a whole block's derived values), and a few KB per block in flight, 8 per
  // thread: about 30 MB at 16 threads. Threads once started are kept for the next checks.
  //
  // The variates of block b are those of Draws{seed, b} (draws.hpp): source 0's
  // block_trials variates first, then source 1's, and so on in the order of `sources`, each
  // source's row by Draws::normals, or Draws::uniforms mapped to 2 u - 1, as its
  // distribution says; trial t takes element t of every row. A result therefore depends
  // only on the readings, the sources and the plan's distribution, cap and seed: not on
  // the number of threads, the machine's instruction set, or what was checked before.
  // With plan.threads > 1 the blocks are filled on that many threads, ahead of the merge in
  // block order (blocks.hpp); the blocks filled beyond the one that ends the run are dropped.
  // Where no thread can be started, the check runs on the calling thread alone.
  [[nodiscard]] CheckResult check(const Readings& readings, const Derived& first_order,
                                  std::span<const Source> sources, const CheckPlan& plan) noexcept;

 private:
  struct Slot;    // what a block in flight gives the merge step
  struct Values;  // the values of the block a thread fills

  // The check on `threads` threads; throws std::system_error when a thread cannot start.
  [[nodiscard]] CheckResult check_on(unsigned threads, const Readings& readings,
                                     const Derived& first_order, std::span<const Source> sources,
                                     const CheckPlan& plan);

  // The slots of the blocks in flight, then one for block 0, which the calling thread fills;
  // the values, one set per thread and one for the calling thread's own; kept from check to
  // check.
  std::vector<Slot> slots_;
  std::vector<Values> values_;
  // The values each quantity's run keeps, emptied for each check but not given back.
  std::array<PooledEnds, derived_count> pools_;
  // Where the blocks' screenings keep their values, emptied for each check.
  PooledEnds::Store store_;
  // The threads of the checks on several, started by the first of them and kept.
  std::unique_ptr<Workers> workers_;
};

}  // namespace arithmetic
