// The first-order propagation, term by term.
#include "arithmetic/propagation.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace arithmetic {
namespace {

[[nodiscard]] bool finite(double x) noexcept {
  return std::abs(x) <= std::numeric_limits<double>::max();
}

}  // namespace

double detail::scaled_root_sum_square(std::span<const double> terms) noexcept {
  double largest = 0;
  for (const double t : terms) {
    if (std::isnan(t)) return t;
    largest = std::max(largest, std::abs(t));
  }
  if (largest == 0 || !finite(largest)) return largest;
  double scaled = 0;
  for (const double t : terms) scaled += sq(t / largest);
  return largest * std::sqrt(scaled);
}

namespace {

// How far a source moves each reading by one standard uncertainty, a_r u, which readings
// it moves at all (a_r other than 0, even where u is 0), and whether it moves more than one.
struct Move {
  std::array<double, reading_count> amount;
  std::array<bool, reading_count> moves;
  bool several;
};
using Moves = std::array<Move, max_sources>;

// What move m changes a quantity with partial derivatives p by: change(), with the readings
// written out, so that those the quantity does not depend on (`none`, known when q is)
// cost nothing.
[[nodiscard]] inline double moved(const Partials& p, const Move& m) noexcept {
  double total = 0;
  double magnitude = 0;
  for (std::size_t r = 0; r < reading_count; ++r) {
    if ((p[r].N == 0 && p[r].D == 1) || !m.moves[r]) continue;
    const double t = m.amount[r] * p[r].N / p[r].D;
    total += t;
    magnitude += std::abs(t);
  }
  return m.several ? cancelled(total, magnitude) : total;
}

// Quantity q of the table at x, its formulas inlined. The squares are summed as they come;
// only where the sum is out of range are the terms made again and scaled.
template <std::size_t q>
[[nodiscard]] Estimate estimate(const Readings& x, const Moves& moves, std::size_t n) noexcept {
  const Partials p = quantities[q].partials(x);
  double sum = 0;
  for (std::size_t s = 0; s < n; ++s) sum += sq(moved(p, moves[s]));
  double u = std::sqrt(sum);
  if (!well_scaled(u)) {
    std::array<double, max_sources> terms;
    for (std::size_t s = 0; s < n; ++s) terms[s] = moved(p, moves[s]);
    u = root_sum_square({terms.data(), n});
  }
  return {quantities[q].value(x), u};
}

template <std::size_t... q>
[[nodiscard]] Derived estimates(const Readings& x, const Moves& moves, std::size_t n,
                                std::index_sequence<q...> /*table*/) noexcept {
  Derived d;
  ((d.estimates[q] = estimate<q>(x, moves, n)), ...);
  return d;
}

}  // namespace

Derived derive(const Readings& x, std::span<const Source> sources) noexcept {
  assert(sources.size() <= max_sources);
  const std::size_t n = std::min(sources.size(), max_sources);
  Moves moves;  // only the first n are used
  for (std::size_t s = 0; s < n; ++s) {
    const std::array<double, reading_count> a = sources[s].effect(x);
    std::size_t moving = 0;
    for (std::size_t r = 0; r < reading_count; ++r) {
      moves[s].amount[r] = a[r] * sources[s].u;
      moves[s].moves[r] = a[r] != 0;
      if (a[r] != 0) ++moving;
    }
    moves[s].several = moving > 1;
  }
  return estimates(x, moves, n, std::make_index_sequence<quantity_count>{});
}

Term budget_term(const Quantity& q, const Readings& x, const Source& source,
                 const Estimate& e) noexcept {
  Term t;
  const Partials p = q.partials(x);
  std::array<double, reading_count> a = source.effect(x);
  t.c = change(p, a);
  t.u = source.u;
  for (double& m : a) m *= source.u;
  const double cu = change(p, a);
  t.contribution = std::abs(cu);
  if (e.u > 0 && finite(e.u) && finite(e.value) && finite(cu)) t.share = sq(cu / e.u);
  return t;
}

Budget uncertainty_budget(const Readings& x, const Derived& d,
                          std::span<const Source> sources) noexcept {
  assert(sources.size() <= max_sources);
  Budget b;
  b.sources = std::min(sources.size(), max_sources);
  for (std::size_t n = 0; n < derived_count; ++n) {
    const std::size_t q = first_derived + n;
    for (std::size_t s = 0; s < b.sources; ++s) {
      b.terms.at(n).at(s) = budget_term(quantities.at(q), x, sources[s], d.estimates.at(q));
    }
  }
  return b;
}

}  // namespace arithmetic
