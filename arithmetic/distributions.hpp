// The two probability distributions the summary and the check need, from Boost.Math, kept
// in one file so that only it compiles Boost.Math's headers.
#pragma once

#include <cstdint>

namespace arithmetic {

// P(X >= chi2) for X chi-squared with `dof` degrees of freedom; NaN for a value it cannot
// take, never an exception.
[[nodiscard]] double chi_squared_tail(double chi2, std::uint64_t dof) noexcept;

// The p quantile of Student's t with `dof` degrees of freedom (dof >= 1); +infinity where
// Boost cannot give a finite one: dof 0, p outside (0, 1) or NaN. Never an exception.
[[nodiscard]] double students_t_quantile(double p, std::uint64_t dof) noexcept;

// The coverage factor for a coverage probability of `coverage` percent (above 0 and below
// 100) at `dof` effective degrees of freedom (above 0, or infinity for the normal
// distribution): the two-sided quantile of Student's t (JCGM 100 G.3.2), taken from the
// upper tail (100 - coverage) / 200 so that probabilities near 100 keep their digits. NaN
// for a value it cannot take, never an exception.
[[nodiscard]] double coverage_factor_at(double coverage, double dof) noexcept;

}  // namespace arithmetic
