// The summary of a series of results: weighted mean, its consistency, and the plain mean.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "arithmetic/quantities.hpp"

namespace arithmetic {

// What the results x_i +/- u_i of one quantity over a series of cycles give. Only the n
// results with finite x_i and u_i and u_i != 0 enter; the others are counted as excluded.
// A figure that n results cannot give is empty.
struct Figures {
  std::uint64_t n = 0;
  std::uint64_t excluded = 0;
  // Needs n >= 1:
  std::optional<double> weighted_mean;         // sum(w_i x_i) / sum(w_i), w_i = 1/u_i^2
  std::optional<double> weighted_uncertainty;  // sum(w_i)^(-1/2)
  std::optional<double> mean;                  // the plain mean of the x_i
  // Needs n >= 2:
  std::optional<double> chi2;            // sum(w_i (x_i - weighted mean)^2)
  std::optional<std::uint64_t> dof;      // n - 1
  std::optional<double> birge_ratio;     // sqrt(chi2 / dof)
  std::optional<double> p_value;         // P(chi-squared with dof degrees >= chi2)
  std::optional<double> standard_error;  // s / sqrt(n), s the sample standard deviation
  // Needs a Birge ratio above 1, when the scatter is larger than the u_i explain:
  std::optional<double> scaled_uncertainty;  // weighted uncertainty * Birge ratio
};

// The results of one quantity, added one at a time. Memory stays fixed however many are
// added: the sums are updated in the stable weighted form of Welford's method (West 1979),
// mean += (w / W) (x - mean), so that no result is stored. Weights 1/u^2 that overflow (u
// below about 1e-154) make the weighted figures infinite or NaN, as IEEE arithmetic gives.
class Series {
 public:
  void add(double x, double u) noexcept;
  [[nodiscard]] Figures figures() const noexcept;

 private:
  std::uint64_t n_ = 0;
  std::uint64_t excluded_ = 0;
  double weight_ = 0;         // sum of w_i
  double weighted_mean_ = 0;  // running weighted mean
  double chi2_ = 0;           // running sum of w_i (x_i - weighted mean)^2
  double mean_ = 0;           // running plain mean
  double squares_ = 0;        // running sum of (x_i - mean)^2
};

// The derived quantities of a series of cycles, in the order of the table: figures()[n]
// belongs to quantities[first_derived + n].
class DerivedSeries {
 public:
  void add(const Derived& d) noexcept;
  [[nodiscard]] std::uint64_t cycles() const noexcept { return cycles_; }
  [[nodiscard]] std::array<Figures, derived_count> figures() const noexcept;

 private:
  std::uint64_t cycles_ = 0;
  std::array<Series, derived_count> series_{};
};

}  // namespace arithmetic
