// The rounded report: each value rounded to its uncertainty, with its unit.
#pragma once

#include "formats/format.hpp"
#include "io/console.hpp"

namespace formats {

// Writes the same ten quantities as the classic report, one per line as
// "<label> = <value> +/- <uncertainty>[ <unit>]": the labels U', I', U'', I'', dI/I, dU/U,
// R, 1/R, ra, rv right-aligned in four columns, the units V, A, V, A, none, none, Ohm, S,
// Ohm, Ohm, and the numbers as format_rounded() writes them ("   R = 9.0 +/- 3.1 Ohm").
//
// The summary is a block: "summary of N cycles", then per quantity "   R: n = 5,
// excluded = 0" and, as far as n allows, "weighted mean = 9.0 +/- 1.4 Ohm",
// "chi2 = 3.20, dof = 4, Birge ratio = 0.894, p-value = 0.52" (three, three and two
// significant digits), "scaled = 9.0 +/- 2.3 Ohm (uncertainty times the Birge ratio)"
// (Birge ratio above 1) and "mean = 9.0 +/- 1.0 Ohm (standard error)" (n of 2 or more),
// each indented by six blanks.
//
// With a Monte Carlo check, its lines follow the report (formats/check.hpp) with the mean and
// standard deviation rounded as above and the interval ends to the tolerance's place; with a
// budget, its lines follow those (formats/budget.hpp).
class Rounded final : public Format {
 public:
  explicit Rounded(io::Output& out, Layout layout = {}) noexcept : out_(out), layout_(layout) {}
  void cycle(const Cycle& c) noexcept override;
  void summary(const Summary& s) noexcept override;

 private:
  io::Output& out_;
  Layout layout_;
};

}  // namespace formats
