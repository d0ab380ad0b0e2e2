// The first-order propagation, term by term.
#include "arithmetic/propagation.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace arithmetic {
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
    if (p[r].is_none() || !m.moves[r]) continue;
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

namespace {

// Whether a quantity depends on reading r: its partial derivative there is not `none`.
// The table's formulas are the same at any readings, so any will do that make no partial
// derivative that is written out look like none.
[[nodiscard]] bool depends(const Quantity& q, std::size_t r) noexcept {
  constexpr Readings generic{3.25, 0.75, 5.5, 0.375};
  return !q.partials(generic)[r].is_none();
}

// Quantity q of the table at x by the steps of a Propagation: (a_r u N) / D for each source
// that moves a reading r the quantity depends on, squared and summed in the sources' order,
// as derive() sums them.
template <std::size_t q, typename Step>
[[nodiscard]] Estimate planned(const Readings& x, const std::array<double, max_sources>& amount,
                               const Step* steps, std::size_t count) noexcept {
  const Partials p = quantities[q].partials(x);
  const auto term = [&](std::size_t k) {
    const Partial& partial = p[steps[k].reading];
    const double t = amount[steps[k].source] * partial.N;
    return partial.D == 1 ? t : t / partial.D;  // the same double; a division saved
  };
  // A single term's root sum of squares is its magnitude, the same double where its square
  // neither overflows nor underflows, and the right one where it does.
  if (count == 1) return {quantities[q].value(x), std::abs(term(0))};
  double sum = 0;
  for (std::size_t k = 0; k < count; ++k) sum += sq(term(k));
  return {quantities[q].value(x), std::sqrt(sum)};
}

}  // namespace

Propagation::Propagation(std::span<const Source> sources) noexcept : sources_(sources) {
  assert(sources.size() <= max_sources);
  const std::size_t n = std::min(sources.size(), max_sources);
  for (std::size_t s = 0; s < n; ++s) {
    const Source& source = sources[s];
    std::size_t moving = 0;
    moved_[s] = reading_count;
    for (std::size_t r = 0; r < reading_count; ++r) {
      if (source.offset[r] != 0 || source.gain[r] != 0) {
        moved_[s] = r;
        ++moving;
      }
    }
    several_ = several_ || moving > 1;
  }
  for (std::size_t q = 0; q < quantity_count; ++q) {
    for (std::size_t s = 0; s < n; ++s) {
      if (moved_[s] < reading_count && depends(quantities[q], moved_[s])) {
        steps_[q][count_[q]++] = {s, moved_[s]};
      }
    }
  }
}

Derived Propagation::derive(const Readings& x) const noexcept {
  if (several_) return arithmetic::derive(x, sources_);
  // How far each source moves its reading by one standard uncertainty, a_r u, as derive()
  // makes it.
  std::array<double, max_sources> amount;  // read only for the sources that move a reading
  const std::size_t n = std::min(sources_.size(), max_sources);
  for (std::size_t s = 0; s < n; ++s) {
    if (moved_[s] < reading_count) amount[s] = sources_[s].effect(x)[moved_[s]] * sources_[s].u;
  }
  Derived d;
  [&]<std::size_t... q>(std::index_sequence<q...>) {
    ((d.estimates[q] = planned<q>(x, amount, steps_[q].data(), count_[q])), ...);
  }
  (std::make_index_sequence<quantity_count>{});
  // A sum out of range, or a NaN: the general path, which makes the terms again and scales
  // them.
  for (const Estimate& e : d.estimates) {
    if (!well_scaled(e.u)) return arithmetic::derive(x, sources_);
  }
  return d;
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
