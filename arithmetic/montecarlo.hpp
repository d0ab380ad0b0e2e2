// The Monte Carlo check of the first-order uncertainties: the readings' distributions are
// propagated through derive() itself, and the 95 % interval that comes out is compared with
// the first-order one, after the adaptive procedure and the validation of JCGM 101
// (GUM Supplement 1).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <span>

#include "arithmetic/quantities.hpp"
#include "arithmetic/random.hpp"
#include "arithmetic/sources.hpp"

namespace arithmetic {

struct CheckPlan {
  Distribution distribution = Distribution::normal;
  // Checked after each block: the run ends with the block that reaches it.
  std::uint64_t max_trials = 10'000'000;
  std::uint64_t seed = 0;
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
// low and high when some block's quantile was not finite (then the verdict is
// not_validated, since the Monte Carlo interval is unbounded).
struct QuantityCheck {
  Verdict verdict = Verdict::not_checked;
  std::optional<double> mean, sd;   // average of the block means and standard deviations
  std::optional<double> low, high;  // average of the block 2.5 % and 97.5 % quantiles
  std::optional<double> linear_low, linear_high;  // y0 -+ 1.96 u0
  // The standard deviations of the four averages above: sqrt(sum (q_r - q)^2 / (h (h - 1)))
  // over h blocks; empty with fewer than two blocks or when the figure is empty.
  std::optional<double> s_mean{}, s_sd{}, s_low{}, s_high{};
  double delta = 0;              // the numerical tolerance; 0 when u0 is 0
  bool settled = false;          // 2 s <= delta for low and for high
  bool moments_settled = false;  // 2 s <= delta for mean and for sd
  std::uint64_t non_finite = 0;  // trials whose value was infinite or NaN
};

struct CheckResult {
  // The derived quantities in the order of the table: quantities[first_derived + n]'s check
  // is quantities[n] here.
  std::array<QuantityCheck, derived_count> quantities;
  std::uint64_t trials = 0;
  std::uint64_t seed = 0;
  Distribution distribution = Distribution::normal;
};

// The numerical tolerance of a first-order uncertainty u0 > 0 (finite): u0 rounded to two
// significant digits is c * 10^l with c from 10 to 99, and delta = 10^l / 2.
[[nodiscard]] double tolerance(double u0) noexcept;

// Runs checks; holds the memory of one block, reused from check to check.
class MonteCarlo {
 public:
  MonteCarlo();

  // Checks the first-order result `first_order` = derive(readings, sources).
  //
  // Each trial of a block of block_trials draws every source in turn (u times a standard
  // normal variate, or sqrt(3) u times a uniform one on [-1, 1), as the source's distribution
  // says), moves the readings by it (Source::effect at the readings), computes the derived
  // quantities' values from the table, and the block takes per quantity the mean and standard
  // deviation of the finite values and the 250th smallest and 250th largest value (infinities at
  // the ends, NaN as +inf). The blocks' figures are averaged. After each block from the second, a
  // quantity whose tolerance delta is not 0 gets its verdict once the averages make it
  // certain; with U0 = 1.96 u0, d_low = |y0 - U0 - low|, d_high = |y0 + U0 - high|:
  //   not_validated when d_low - k s_low > delta or d_high - k s_high > delta,
  //   validated when d_low + k s_low <= delta and d_high + k s_high <= delta,
  //   and once 2 s <= delta for low and high (settled), validated exactly when d_low <= delta
  //   and d_high <= delta.
  // k is the 99.95 % quantile of Student's t with h - 1 degrees of freedom after h blocks
  // (636.6 for two blocks, 8.6 for five, 3.9 for twenty, 3.3 for many): s from a few blocks
  // is itself uncertain, and the test is repeated after every block, so a factor of 2 would
  // often call a verdict that more trials reverse. A quantity whose u0 is 0 is validated
  // when every trial gives y0 exactly. A verdict, once taken, stands; the figures use every
  // trial of the run. The run ends after the second block or later, when every quantity with
  // delta > 0 has its verdict, or once max_trials are reached; those still open are then
  // not_stabilised.
  //
  // Block b draws from Generator(mix64(seed + mix64(b))), so a result depends only on the
  // readings, the sources and the plan, not on what was checked before.
  [[nodiscard]] CheckResult check(const Readings& readings, const Derived& first_order,
                                  std::span<const Source> sources, const CheckPlan& plan) noexcept;

 private:
  void run_block(const Readings& readings, std::span<const Source> sources, const CheckPlan& plan,
                 std::uint64_t block) noexcept;

  Normal normal_;
  std::vector<double> inputs_;   // one block: reading k's draws at [k * block_trials, ...)
  std::vector<double> values_;   // one block: quantity q's trials at [q * block_trials, ...)
  std::vector<double> scratch_;  // the tails gathered for the quantile selection
};

}  // namespace arithmetic
