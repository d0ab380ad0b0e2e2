// The summary of a series of cycles: the result to report, with its Type A and Type B
// uncertainties kept apart, and the weighted mean as a check of the cycles' consistency.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arithmetic/propagation.hpp"
#include "arithmetic/quantities.hpp"
#include "arithmetic/sources.hpp"

namespace arithmetic {

// The coverage probability of the summary's interval, in percent, without --coverage.
inline constexpr double default_coverage = 95;

// The result of one quantity over the n cycles whose value and first-order uncertainty are
// both finite, as JCGM 100 evaluates a measurand observed repeatedly (4.2, 4.3, G.4, G.6).
// A figure that n cycles cannot give is empty.
struct Result {
  std::uint64_t n = 0;
  std::uint64_t excluded = 0;          // cycles whose value or uncertainty is not finite
  double coverage = default_coverage;  // the coverage probability, percent
  // Needs n >= 1:
  std::optional<double> mean;  // the plain mean of the values
  // The root mean square of the cycles' first-order uncertainties over every source, shared
  // or not: the instruments' part, Type B, which repeating the measurement does not reduce
  // (the conservative reading of JCGM 100 F.2.2 for readings that vary no more than their
  // resolution).
  std::optional<double> u_B;
  std::optional<double> u_c;  // sqrt(u_A^2 + u_B^2), u_A taken as 0 when n = 1
  // nu_A u_c^4 / u_A^4 (Welch-Satterthwaite, nu_B infinite); infinity without a Type A part
  // (n = 1, or u_A = 0)
  std::optional<double> nu_eff;
  std::optional<double> k;  // the coverage factor: Student's t at nu_eff, or the normal
  std::optional<double> U;  // the expanded uncertainty k u_c
  // Needs n >= 2:
  std::optional<double> u_A;          // Type A: s / sqrt(n), s the sample standard deviation
  std::optional<std::uint64_t> nu_A;  // its degrees of freedom, n - 1
};

// The weighted mean of the cycles and how well they agree, over the n cycles whose value
// is finite and whose uncertainty from the sources that are not shared is finite and not 0
// (shared contributions finite too). It is valid only as far as the cycles' errors are
// independent of each other: the weights and chi2 use the sources that are not shared alone,
// and the shared sources' contribution is added to the weighted mean's uncertainty.
struct Consistency {
  std::uint64_t n = 0;
  std::uint64_t excluded = 0;
  // Needs n >= 1:
  std::optional<double> weighted_mean;            // sum(w_i x_i) / sum(w_i), w_i = 1/u_i^2
  std::optional<double> independent_uncertainty;  // sum(w_i)^(-1/2)
  // What the shared sources add to the weighted mean, to first order: for each shared
  // source s, the weighted mean of the cycles' signed contributions c_is u_s, which is how
  // an error common to every cycle moves the weighted mean (JCGM 100 5.2.2 with the cycles
  // fully correlated through s); those combined in quadrature. Empty without shared sources.
  std::optional<double> shared_uncertainty;
  // sqrt(independent^2 + shared^2): the weighted mean's uncertainty.
  std::optional<double> weighted_uncertainty;
  // Needs n >= 2:
  std::optional<double> chi2;         // sum(w_i (x_i - weighted mean)^2)
  std::optional<std::uint64_t> dof;   // n - 1
  std::optional<double> birge_ratio;  // sqrt(chi2 / dof)
  std::optional<double> p_value;      // P(chi-squared with dof degrees >= chi2)
  // Needs a Birge ratio above 1, when the scatter is larger than the u_i explain: the
  // independent uncertainty times the Birge ratio, the shared one added in quadrature.
  std::optional<double> scaled_uncertainty;
};

// What a series gives one quantity.
struct Figures {
  Result result;
  Consistency consistency;
};

// One cycle's part in the series of one quantity: its value x with its first-order
// uncertainty u over every source, u_independent over the sources that are not shared, and
// shared[s], the signed contribution c_s u_s of each shared source.
struct CycleResult {
  double x = 0;
  double u = 0;
  double u_independent = 0;
  std::span<const double> shared;  // the same number of sources every cycle, <= max_sources
};

// The cycles of one quantity, added one at a time. Memory stays fixed however many are
// added: no cycle is stored. The plain mean and the sum of squared deviations follow
// Welford's method, the weighted ones its weighted form (West 1979),
// mean += (w / W) (x - mean); the root mean square of the uncertainties is kept as a scale
// and a sum of squares relative to it, so that it neither overflows nor underflows. Weights
// 1/u^2 that overflow (u below about 1e-154) make the weighted figures infinite or NaN, as
// IEEE arithmetic gives.
class Series {
 public:
  void add(const CycleResult& c) noexcept;
  // A cycle whose sources are all independent.
  void add(double x, double u) noexcept { add({x, u, u, {}}); }
  // The figures for a coverage probability of `coverage` percent, above 0 and below 100.
  [[nodiscard]] Figures figures(double coverage = default_coverage) const noexcept;

 private:
  void add_to_consistency(const CycleResult& c) noexcept;

  // The result:
  std::uint64_t n_ = 0;
  std::uint64_t excluded_ = 0;
  double mean_ = 0;     // running plain mean
  double squares_ = 0;  // running sum of (x_i - mean)^2
  double u_scale_ = 0;  // the largest u_i so far
  double u_sum_ = 0;    // sum of (u_i / u_scale)^2
  // The consistency check:
  std::uint64_t weighted_n_ = 0;
  std::uint64_t weighted_excluded_ = 0;
  double weight_ = 0;         // sum of w_i
  double weighted_mean_ = 0;  // running weighted mean
  double chi2_ = 0;           // running sum of w_i (x_i - weighted mean)^2
  std::size_t shared_count_ = 0;
  bool has_shared_ = false;
  std::array<double, max_sources> shared_mean_{};  // running weighted means of c_is u_s
};

// The derived quantities of a series of cycles measured with the same bench, in the order of
// the table: figures()[n] belongs to quantities[first_derived + n]. Its memory is fixed when
// it is made.
class DerivedSeries {
 public:
  // For cycles measured with `sources` (at most max_sources), summarised at a coverage
  // probability of `coverage` percent, above 0 and below 100.
  explicit DerivedSeries(std::span<const Source> sources = {}, double coverage = default_coverage);
  // Adds the cycle of readings x, whose quantities d = derive(x, sources) gives.
  void add(const Readings& x, const Derived& d) noexcept;
  [[nodiscard]] std::uint64_t cycles() const noexcept { return cycles_; }
  [[nodiscard]] std::array<Figures, derived_count> figures() const noexcept;

 private:
  // c[s] = the signed first-order change of q at x when shared source s moves by its u.
  void shared_contributions(const Quantity& q, const Readings& x,
                            std::array<double, max_sources>& c) const noexcept;

  std::vector<Source> independent_;  // the sources not shared between cycles
  std::vector<Source> shared_;       // those common to every cycle
  double coverage_;
  std::uint64_t cycles_ = 0;
  std::array<Series, derived_count> series_{};
};

}  // namespace arithmetic
