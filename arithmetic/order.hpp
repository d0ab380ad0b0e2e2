// Order statistics of a block's values, the inner loops of the Monte Carlo check's interval:
// the values beyond two limits, the values within two limits, and the k-th smallest. The
// first two run on the widest SIMD registers the machine has; every path gives the same
// result, the values kept in the order they come.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "arithmetic/simd.hpp"

namespace arithmetic {

// The room past the last value kept that the outputs below need: the vector paths store
// whole vectors, of which only the values kept count.
inline constexpr std::size_t order_slack = 8;

// The sums over x of d = v - reference and of d * d, in eight lanes: lane j adds the values
// at positions j, j + 8, j + 16, ... in order, and the lanes are added as
// ((0 + 1) + (2 + 3)) + ((4 + 5) + (6 + 7)). A fixed order, so the same bits on every path;
// not finite where a value is not, or where the sums overflow.
struct LaneSums {
  double total = 0, squares = 0;
};
// The eight lanes before they are added.
struct LaneTotals {
  std::array<double, 8> total{}, squares{};
  // Element t of x: lane t mod 8.
  void add(std::size_t t, double d) noexcept {
    total.at(t % 8) += d;
    squares.at(t % 8) += d * d;
  }
};
[[nodiscard]] LaneSums lane_sums(std::span<const double> x, double reference) noexcept;
[[nodiscard]] LaneSums lane_sums(std::span<const double> x, double reference,
                                 SimdPath path) noexcept;

// The same over the finite values of x alone, of d = v * inverse - reference * inverse, with
// their count, in the same lanes: the sums where lane_sums() overflows or meets a value not
// finite (inverse 1, or 1 / max |x| where even those overflow).
struct FiniteLaneSums {
  double count = 0, total = 0, squares = 0;
};
[[nodiscard]] FiniteLaneSums finite_lane_sums(std::span<const double> x, double reference,
                                              double inverse) noexcept;

// The values of x below `low` and above `high`, those equal to each, and the lane sums about
// a reference value, found in one pass.
struct Split {
  std::size_t below = 0, above = 0;
  std::uint64_t at_low = 0, at_high = 0;
  LaneSums sums;
};

// Writes the values of x less than `low` to below[0, split.below) and those greater than
// `high` to above[0, split.above), in their order in x, counts the values equal to `low` and
// to `high`, and takes lane_sums(x, reference). `below` and `above` must each have room for
// x.size() + order_slack values. NaN lies beyond neither and equals neither. By default on
// the widest path.
[[nodiscard]] Split split(std::span<const double> x, double low, double high, double* below,
                          double* above, double reference) noexcept;
[[nodiscard]] Split split(std::span<const double> x, double low, double high, double* below,
                          double* above, double reference, SimdPath path) noexcept;

// The same taken a part of x at a time, the parts in order: every part but the last must have
// a multiple of 8 values, so that each value keeps its lane. `below` and `above` must each
// have room for all the parts' values + order_slack.
class SplitPass {
 public:
  SplitPass(double low, double high, double* below, double* above, double reference) noexcept;
  SplitPass(double low, double high, double* below, double* above, double reference,
            SimdPath path) noexcept;
  void add(std::span<const double> part) noexcept;
  // split() of all the parts, as of one x; once, after the last part.
  [[nodiscard]] Split result() noexcept;

 private:
  double low_, high_, reference_;
  double* below_;
  double* above_;
  SimdPath path_;
  Split split_;
  LaneTotals sums_;
  std::size_t position_ = 0;
};

// The values of x within [a, b], and the count of those below a (where `low`) or above b.
struct Within {
  std::size_t kept = 0;
  std::uint64_t beyond = 0;
};

// Writes the values v of x with a <= v <= b to out[0, within.kept), in their order in x, and
// counts those beyond: v < a where `low`, else v > b. `out` must have room for
// x.size() + order_slack values, or be x.data() itself: each value is written no later than
// where it was read. NaN is neither within nor beyond.
[[nodiscard]] Within within(std::span<const double> x, double a, double b, bool low,
                            double* out) noexcept;
[[nodiscard]] Within within(std::span<const double> x, double a, double b, bool low, double* out,
                            SimdPath path) noexcept;

// The k-th smallest of x, counted from 0, which it reorders so that the values before
// position k are not greater and those after not smaller (as std::nth_element does).
// Requires k < x.size() and no NaN in x; infinities and ties are allowed. A zero comes with
// the sign that IEEE 754's total order gives rank k (-0 before +0), so that the result does
// not depend on the order of x.
// By default on the widest path; the path changes only the order x is left in.
[[nodiscard]] double kth_smallest(std::span<double> x, std::size_t k) noexcept;
[[nodiscard]] double kth_smallest(std::span<double> x, std::size_t k, SimdPath path) noexcept;

}  // namespace arithmetic
