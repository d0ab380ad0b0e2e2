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

// How far a source moves each reading by one standard uncertainty, a_r u, and which
// readings it moves at all (a_r other than 0, even where u is 0).
struct Move {
  std::array<double, reading_count> amount;
  std::array<bool, reading_count> moves;
};
using Moves = std::array<Move, max_sources>;

// What move m changes a quantity with partial derivatives p by: change(), with the readings
// written out, so that those the quantity does not depend on (`none`, known when q is)
// cost nothing. For a bench whose every source moves one reading only, there is nothing to
// cancel: `Cancelling` false, the sum of at most one term.
template <bool Cancelling>
[[nodiscard]] inline double moved(const Partials& p, const Move& m) noexcept {
  double total = 0;
  double magnitude = 0;
  std::size_t terms = 0;
  for (std::size_t r = 0; r < reading_count; ++r) {
    if ((p[r].N == 0 && p[r].D == 1) || !m.moves[r]) continue;
    const double t = m.amount[r] * p[r].N / p[r].D;
    total += t;
    if constexpr (Cancelling) {
      magnitude += std::abs(t);
      ++terms;
    }
  }
  if constexpr (Cancelling) return terms > 1 ? cancelled(total, magnitude) : total;
  return total;
}

// Quantity q of the table at x, its formulas inlined. The squares are summed as they come;
// only where the sum is out of range are the terms made again and scaled.
template <std::size_t q, bool Cancelling>
[[nodiscard]] Estimate estimate(const Readings& x, const Moves& moves, std::size_t n) noexcept {
  const Partials p = quantities[q].partials(x);
  double sum = 0;
  for (std::size_t s = 0; s < n; ++s) sum += sq(moved<Cancelling>(p, moves[s]));
  double u = std::sqrt(sum);
  if (!well_scaled(u)) {
    std::array<double, max_sources> terms;
    for (std::size_t s = 0; s < n; ++s) terms[s] = moved<Cancelling>(p, moves[s]);
    u = root_sum_square({terms.data(), n});
  }
  return {quantities[q].value(x), u};
}

template <bool Cancelling, std::size_t... q>
[[nodiscard]] Derived estimates(const Readings& x, const Moves& moves, std::size_t n,
                                std::index_sequence<q...> /*table*/) noexcept {
  Derived d;
  ((d.estimates[q] = estimate<q, Cancelling>(x, moves, n)), ...);
  return d;
}

// The estimates where terms may cancel, kept out of line so that the common bench's
// path stays as compact as it was.
[[gnu::noinline]] Derived cancelling_estimates(const Readings& x, const Moves& moves,
                                               std::size_t n) noexcept {
  return estimates<true>(x, moves, n, std::make_index_sequence<quantity_count>{});
}

}  // namespace

Derived derive(const Readings& x, std::span<const Source> sources) noexcept {
  assert(sources.size() <= max_sources);
  const std::size_t n = std::min(sources.size(), max_sources);
  Moves moves;           // only the first n are used
  bool several = false;  // some source moves more than one reading
  for (std::size_t s = 0; s < n; ++s) {
    const std::array<double, reading_count> a = sources[s].effect(x);
    std::size_t moving = 0;
    for (std::size_t r = 0; r < reading_count; ++r) {
      moves[s].amount[r] = a[r] * sources[s].u;
      moves[s].moves[r] = a[r] != 0;
      if (a[r] != 0) ++moving;
    }
    several = several || moving > 1;
  }
  constexpr auto table = std::make_index_sequence<quantity_count>{};
  if (several) return cancelling_estimates(x, moves, n);
  return estimates<false>(x, moves, n, table);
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
