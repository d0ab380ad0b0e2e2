// The classic report: ten lines of six-decimal values with their uncertainties.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "arithmetic/quantities.hpp"
#include "formats/format.hpp"
#include "io/console.hpp"
#include "numbers/fixed.hpp"

namespace formats {

// Writes every quantity of the table with its standard uncertainty, one per line as
// " U'=3.000000 (+/-) 1.500000", the label as the table gives it, each line ended by '\n'
// and each number as printf("%f") writes it.
//
// The summary is a block: "summary of N cycles", then per quantity a line
// "R: n=5 excluded=0" and, for n of 1 or more, the result,
// " mean=9.000000 (+/-) <u_c> u_A=... nu_A=4 u_B=..." (u_A and nu_A for n of 2 or more)
// and " coverage=95% k=... nu_eff=... U=..." (nu_eff "inf" when infinite); then its
// consistency check, " consistency: n=5 excluded=0" and, as far as n allows,
// " weighted mean=... (+/-) ..." (with shared sources followed by " independent=...
// shared=..."), " chi2=... dof=4 Birge ratio=... p-value=..." and " scaled uncertainty=..."
// (Birge ratio above 1). Numbers with six decimals, the coverage in percent in shortest
// form.
//
// With a Monte Carlo check, its lines follow the report (formats/check.hpp), numbers with six
// decimals; with a budget, its lines follow those (formats/budget.hpp).
class Classic final : public Format {
 public:
  explicit Classic(io::Output& out, Layout layout = {}) noexcept : out_(out), layout_(layout) {}
  void cycle(const Cycle& c) noexcept override;
  void summary(const Summary& s) noexcept override;

 private:
  static constexpr std::string_view separator = " (+/-) ";

  // The end of a line, " (+/-) <uncertainty>\n", kept while the uncertainty stays the same,
  // as a reading's does on a bench whose sources do not depend on the readings.
  struct Tail {
    std::array<char, separator.size() + numbers::fixed_max + 1> bytes{};
    std::size_t size = 0;
    double u = 0;
    // Writes the tail of u at `out`; returns its end.
    char* write(double uncertainty, char* out) noexcept;
  };

  io::Output& out_;
  Layout layout_;
  std::array<Tail, arithmetic::first_derived> reading_tails_{};
};

}  // namespace formats
