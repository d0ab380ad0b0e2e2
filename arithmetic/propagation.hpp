// First-order propagation of the bench's error sources into every quantity of the table,
// and the uncertainty budget that says which source limits a result.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>

#include "arithmetic/quantities.hpp"
#include "arithmetic/sources.hpp"

namespace arithmetic {

// The most sources a bench may have; error_sources() and the options stay far below it.
inline constexpr std::size_t max_sources = 32;
static_assert(max_bench_sources <= max_sources);

// Terms of a sensitivity that cancel to within their rounding: a sum `total` of several
// terms whose magnitudes add up to `magnitude` is taken as 0 where it is no larger than
// the rounding of those terms can make it (each term carries a few roundings of its
// partial derivative and its product and quotient, the sum one per term: below 8 epsilon
// times the magnitude). A common gain on U1 and U2 leaves dU/U = U2/U1 - 1 as it is, and
// so it shows as exactly 0, as a common offset already does for ra. A total that is not
// finite is kept.
[[nodiscard]] constexpr double cancelled(double total, double magnitude) noexcept {
  constexpr double limit = 8 * std::numeric_limits<double>::epsilon();
  const double size = total < 0 ? -total : total;
  return size <= limit * magnitude && size <= std::numeric_limits<double>::max() ? 0 : total;
}

// What moving the readings by dx changes a quantity with partial derivatives p by, to first
// order: the sum over readings r of dx[r] p[r], each term formed as (dx[r] N) / D, and 0
// where several terms cancel (cancelled()). A reading that does not move (dx[r] = 0) adds
// nothing, even where p[r] is not finite.
[[nodiscard]] constexpr double change(const Partials& p,
                                      const std::array<double, reading_count>& dx) noexcept {
  double total = 0;
  double magnitude = 0;
  std::size_t terms = 0;
  for (std::size_t r = 0; r < reading_count; ++r) {
    if (dx[r] == 0) continue;
    const double t = dx[r] * p[r].N / p[r].D;
    total += t;
    magnitude += t < 0 ? -t : t;
    ++terms;
  }
  return terms > 1 ? cancelled(total, magnitude) : total;
}

namespace detail {
[[nodiscard]] double scaled_root_sum_square(std::span<const double> terms) noexcept;
}  // namespace detail

// Whether a root sum of squares came out where its squares neither overflowed nor lost
// digits to underflow (below about 1e-150).
[[nodiscard]] inline bool well_scaled(double root) noexcept {
  return root >= 1e-150 && root <= std::numeric_limits<double>::max();
}

// sqrt(sum of t^2) over `terms`, as plainly written; where the squares overflow or underflow
// but the result does not, the terms are scaled by the largest first, so that, for
// instance, a single term gives its magnitude. NaN when a term is NaN.
[[nodiscard]] inline double root_sum_square(std::span<const double> terms) noexcept {
  double sum = 0;
  for (const double t : terms) sum += t * t;
  const double plain = std::sqrt(sum);
  return well_scaled(plain) ? plain : detail::scaled_root_sum_square(terms);
}

// Every quantity of the table at readings x, with its first-order standard uncertainty
// (JCGM 100, 5.1.2, for independent input quantities: here the sources, which are
// independent by construction; two readings that share an error share a source, which is
// how their correlation enters, JCGM 100 F.1.2.4):
//   u(q) = sqrt( sum over sources s of (c_s u_s)^2 ),  c_s = sum over r of dq/dx_r * a_rs,
// a_rs being how far a unit of source s moves reading r; c_s u_s is taken as change() for the
// move a_s u_s.
// A quantity whose divisor is zero gets the infinity or NaN that IEEE arithmetic gives.
// Requires sources.size() <= max_sources.
[[nodiscard]] Derived derive(const Readings& x, std::span<const Source> sources) noexcept;

// derive() for one bench's sources, prepared once for the many cycles of a run: where every
// source moves one reading at most, as on the default bench, each quantity goes over just
// the sources that move a reading it depends on. The same results as derive(x, sources).
// The sources must outlive it; requires sources.size() <= max_sources.
class Propagation {
 public:
  explicit Propagation(std::span<const Source> sources) noexcept;
  [[nodiscard]] Derived derive(const Readings& x) const noexcept;

 private:
  // A source that moves one reading, and a quantity that depends on it.
  struct Step {
    std::size_t source;
    std::size_t reading;
  };
  std::span<const Source> sources_;
  bool several_ = false;  // some source moves more than one reading: the general derive()
  std::array<std::size_t, max_sources> moved_{};  // the reading each source moves
  std::array<std::array<Step, max_sources>, quantity_count> steps_{};
  std::array<std::size_t, quantity_count> count_{};
};

// One row of the budget of a quantity: what one source contributes to its uncertainty.
struct Term {
  double c = 0;             // the sensitivity coefficient, signed
  double u = 0;             // the source's standard uncertainty
  double contribution = 0;  // |c| u, in the quantity's unit
  // (c u)^2 / u(q)^2; empty when u(q) is 0, when the value or u(q) is not finite (a zero
  // divisor), or when the contribution is not finite.
  std::optional<double> share;
};

// The budget term of `source` for quantity q at readings x, whose estimate is `e` (as
// derive() gives it).
[[nodiscard]] Term budget_term(const Quantity& q, const Readings& x, const Source& source,
                               const Estimate& e) noexcept;

// The budget of every derived quantity of one cycle: terms[n][s] is what sources[s] gives
// quantities[first_derived + n], for the first `sources` entries.
struct Budget {
  std::size_t sources = 0;
  std::array<std::array<Term, max_sources>, derived_count> terms{};
};

// The budget of the derived quantities of `d` = derive(x, sources). Requires
// sources.size() <= max_sources.
[[nodiscard]] Budget uncertainty_budget(const Readings& x, const Derived& d,
                                        std::span<const Source> sources) noexcept;

}  // namespace arithmetic
