// The rounded report: each value rounded to its uncertainty, with its unit.
#pragma once

#include <string>

#include "formats/format.hpp"
#include "io/console.hpp"

namespace formats {

// Writes the same ten quantities as the classic report, one per line as
// "<label> = <value> +/- <uncertainty>[ <unit>]": the labels U', I', U'', I'', dI/I, dU/U,
// R, 1/R, ra, rv right-aligned in four columns, the units V, A, V, A, none, none, Ohm, S,
// Ohm, Ohm, and the numbers as format_rounded() writes them ("   R = 9.0 +/- 3.1 Ohm").
//
// With layout.coverage, each cycle's ten lines are followed by one line per derived
// quantity with its expanded uncertainty k u at that coverage probability, k from the normal
// distribution as the first-order uncertainty has no degrees of freedom of its own:
// "   R = 9.0 +/- 6.1 Ohm (95 %, k = 1.96, first order)".
//
// The summary is a block: "summary of N cycles"; then per quantity the line to copy,
// "report R = 9.0 +/- 3.1 Ohm (n = 5; Type A 0, Type B 3.1); 95 % interval +/- 6.1 Ohm
// (k = 1.96)" on one line: the mean rounded to u_c, u_A, u_B and U to two significant
// digits (0 as "0"), the coverage in shortest form, k to three significant digits, and
// ", nu_eff = 7.3" after k (two significant digits, never coarser than units) when nu_eff
// is finite; ", excluded N" follows n when cycles were excluded, and "Type A" is left out
// for one cycle, which has none. A quantity without a cycle reads "report R: no cycle with
// a finite value and uncertainty (excluded = N)". Then a line "consistency: ..." saying
// what the weighted mean is valid for, and per quantity "   R: n = 5, excluded = 0" and, as
// far as n allows, "weighted mean = 9.0 +/- 1.4 Ohm" (with shared sources followed by
// " (independent 1.4, shared 2.9)"), "chi2 = 3.20, dof = 4, Birge ratio = 0.894,
// p-value = 0.52" (three, three and two significant digits) and "scaled = 9.0 +/- 2.3 Ohm
// (uncertainty times the Birge ratio)" (Birge ratio above 1), each indented by six blanks.
//
// With a Monte Carlo check, its lines follow the report (formats/check.hpp) with the mean and
// standard deviation rounded as above and the interval ends to the tolerance's place; with a
// budget, its lines follow those (formats/budget.hpp).
class Rounded final : public Format {
 public:
  explicit Rounded(io::Output& out, Layout layout = {}) noexcept;
  void cycle(const Cycle& c) noexcept override;
  void summary(const Summary& s) noexcept override;

 private:
  // The lines of the expanded uncertainties of d's derived quantities.
  [[nodiscard]] std::string expanded_lines(const arithmetic::Derived& d) const;

  io::Output& out_;
  Layout layout_;
  double k_ = 0;               // the coverage factor of layout.coverage
  std::string expanded_tail_;  // " (95 %, k = 1.96, first order)\n"
};

}  // namespace formats
