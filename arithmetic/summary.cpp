// Running sums of a series, and its figures.
#include "arithmetic/summary.hpp"

#include <cmath>

#include "arithmetic/distributions.hpp"

namespace arithmetic {

void Series::add(double x, double u) noexcept {
  if (!std::isfinite(x) || !std::isfinite(u) || u == 0) {
    ++excluded_;
    return;
  }
  ++n_;
  const double w = 1 / (u * u);
  const double total = weight_ + w;
  const double delta = x - weighted_mean_;
  weighted_mean_ += delta * (w / total);
  chi2_ += w * delta * (x - weighted_mean_);
  weight_ = total;

  const double plain_delta = x - mean_;
  mean_ += plain_delta / static_cast<double>(n_);
  squares_ += plain_delta * (x - mean_);
}

Figures Series::figures() const noexcept {
  Figures f;
  f.n = n_;
  f.excluded = excluded_;
  if (n_ == 0) return f;
  f.weighted_mean = weighted_mean_;
  f.weighted_uncertainty = 1 / std::sqrt(weight_);
  f.mean = mean_;
  if (n_ == 1) return f;
  const auto n = static_cast<double>(n_);
  f.dof = n_ - 1;
  f.chi2 = chi2_;
  f.birge_ratio = std::sqrt(chi2_ / (n - 1));
  f.p_value = chi_squared_tail(chi2_, n_ - 1);
  f.standard_error = std::sqrt(squares_ / (n - 1)) / std::sqrt(n);
  if (*f.birge_ratio > 1) f.scaled_uncertainty = *f.weighted_uncertainty * *f.birge_ratio;
  return f;
}

void DerivedSeries::add(const Derived& d) noexcept {
  ++cycles_;
  for (std::size_t n = 0; n < derived_count; ++n) {
    const Estimate& e = d.estimates.at(first_derived + n);
    series_.at(n).add(e.value, e.u);
  }
}

std::array<Figures, derived_count> DerivedSeries::figures() const noexcept {
  std::array<Figures, derived_count> all;
  for (std::size_t q = 0; q < all.size(); ++q) all.at(q) = series_.at(q).figures();
  return all;
}

}  // namespace arithmetic
