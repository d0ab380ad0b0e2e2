// Running sums of a series, and its figures.
#include "arithmetic/summary.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "arithmetic/distributions.hpp"

namespace arithmetic {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The result from the running figures: u_A = s / sqrt(n) with n - 1 degrees of freedom,
// u_c = sqrt(u_A^2 + u_B^2), nu_eff = nu_A u_c^4 / u_A^4 (JCGM 100 G.4.1, eq. G.2b, with
// the Type B part's degrees of freedom infinite), k and U = k u_c (G.6.4).
void complete(Result& r, double squares, double u_B, double coverage) noexcept {
  r.coverage = coverage;
  if (r.n == 0) return;
  const auto n = static_cast<double>(r.n);
  r.u_B = u_B;
  double u_A = 0;
  double nu_eff = infinity;  // no Type A part, or one of 0: the Type B part alone
  if (r.n >= 2) {
    u_A = std::sqrt(squares / (n - 1)) / std::sqrt(n);
    r.u_A = u_A;
    r.nu_A = r.n - 1;
  }
  const double u_c = std::hypot(u_A, u_B);
  // As a ratio, so that the fourth powers neither overflow nor underflow; a ratio whose
  // fourth power overflows is as good as infinite.
  if (u_A > 0) nu_eff = (n - 1) * std::pow(u_c / u_A, 4);
  r.u_c = u_c;
  r.nu_eff = nu_eff;
  r.k = coverage_factor_at(coverage, nu_eff);
  r.U = *r.k * u_c;
}

}  // namespace

void Series::add(const CycleResult& c) noexcept {
  assert(c.shared.size() <= max_sources);
  if (!finite(c.x) || !finite(c.u)) {
    ++excluded_;
    ++weighted_excluded_;
    return;
  }
  ++n_;
  const double delta = c.x - mean_;
  mean_ += delta / static_cast<double>(n_);
  squares_ += delta * (c.x - mean_);
  const double u = std::abs(c.u);
  if (u > u_scale_) {
    u_sum_ = 1 + u_sum_ * ((u_scale_ / u) * (u_scale_ / u));
    u_scale_ = u;
  } else if (u > 0) {
    u_sum_ += (u / u_scale_) * (u / u_scale_);
  }
  add_to_consistency(c);
}

void Series::add_to_consistency(const CycleResult& c) noexcept {
  const bool usable = finite(c.u_independent) && c.u_independent != 0 &&
                      std::all_of(c.shared.begin(), c.shared.end(), finite);
  if (!usable) {
    ++weighted_excluded_;
    return;
  }
  ++weighted_n_;
  const double w = 1 / (c.u_independent * c.u_independent);
  const double total = weight_ + w;
  const double share = w / total;
  const double delta = c.x - weighted_mean_;
  weighted_mean_ += delta * share;
  chi2_ += w * delta * (c.x - weighted_mean_);
  weight_ = total;
  has_shared_ = has_shared_ || !c.shared.empty();
  shared_count_ = std::max(shared_count_, c.shared.size());
  for (std::size_t s = 0; s < c.shared.size(); ++s) {
    shared_mean_.at(s) += (c.shared[s] - shared_mean_.at(s)) * share;
  }
}

Figures Series::figures(double coverage) const noexcept {
  assert(coverage > 0 && coverage < 100);
  Figures f;
  Result& r = f.result;
  r.n = n_;
  r.excluded = excluded_;
  if (n_ > 0) r.mean = mean_;
  complete(r, squares_, u_scale_ * std::sqrt(u_sum_ / static_cast<double>(n_)), coverage);

  Consistency& c = f.consistency;
  c.n = weighted_n_;
  c.excluded = weighted_excluded_;
  if (weighted_n_ == 0) return f;
  c.weighted_mean = weighted_mean_;
  const double independent = 1 / std::sqrt(weight_);
  c.independent_uncertainty = independent;
  const double shared = root_sum_square({shared_mean_.data(), shared_count_});
  if (has_shared_) c.shared_uncertainty = shared;
  c.weighted_uncertainty = std::hypot(independent, shared);
  if (weighted_n_ == 1) return f;
  const auto n = static_cast<double>(weighted_n_);
  c.dof = weighted_n_ - 1;
  c.chi2 = chi2_;
  c.birge_ratio = std::sqrt(chi2_ / (n - 1));
  c.p_value = chi_squared_tail(chi2_, weighted_n_ - 1);
  if (*c.birge_ratio > 1) c.scaled_uncertainty = std::hypot(independent * *c.birge_ratio, shared);
  return f;
}

DerivedSeries::DerivedSeries(std::span<const Source> sources, double coverage)
    : coverage_(coverage) {
  assert(sources.size() <= max_sources);
  for (const Source& s : sources) (s.shared ? shared_ : independent_).push_back(s);
}

void DerivedSeries::add(const Readings& x, const Derived& d) noexcept {
  ++cycles_;
  // Without shared sources every cycle's uncertainty is independent of the others'.
  const Derived independent = shared_.empty() ? d : derive(x, independent_);
  std::array<double, max_sources> shared{};
  for (std::size_t n = 0; n < derived_count; ++n) {
    const std::size_t q = first_derived + n;
    if (!shared_.empty()) shared_contributions(quantities.at(q), x, shared);
    const Estimate& e = d.estimates.at(q);
    series_.at(n).add(
        {e.value, e.u, independent.estimates.at(q).u, {shared.data(), shared_.size()}});
  }
}

void DerivedSeries::shared_contributions(const Quantity& q, const Readings& x,
                                         std::array<double, max_sources>& c) const noexcept {
  const Partials p = q.partials(x);
  for (std::size_t s = 0; s < shared_.size(); ++s) {
    std::array<double, reading_count> move = shared_[s].effect(x);
    for (double& m : move) m *= shared_[s].u;
    c.at(s) = change(p, move);
  }
}

std::array<Figures, derived_count> DerivedSeries::figures() const noexcept {
  std::array<Figures, derived_count> all;
  for (std::size_t q = 0; q < all.size(); ++q) all.at(q) = series_.at(q).figures(coverage_);
  return all;
}

}  // namespace arithmetic
