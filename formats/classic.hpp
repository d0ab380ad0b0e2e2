// The classic report: ten lines of six-decimal values with their uncertainties.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "arithmetic/instruments.hpp"
#include "formats/format.hpp"
#include "io/console.hpp"
#include "numbers/fixed.hpp"

namespace formats {

// Writes the four readings with the uncertainty of their instrument, then the six derived
// quantities with theirs, one per line as " U'=3.000000 (+/-) 1.500000", each line ended
// by '\n' and each number as printf("%f") writes it.
//
// The summary is a block: "summary of N cycles", then per quantity a line
// "R: n=5 excluded=0" and, as far as n allows, "weighted mean=... (+/-) ...",
// "chi2=... dof=4 Birge ratio=... p-value=...", "scaled uncertainty=..." (Birge ratio
// above 1) and "mean=... (+/-) <standard error>" (n of 2 or more), each indented by one
// blank, numbers with six decimals.
//
// With a Monte Carlo check, its lines follow the report (formats/check.hpp), numbers with six
// decimals.
class Classic final : public Format {
 public:
  Classic(io::Output& out, const arithmetic::Instruments& bench) noexcept
      : out_(out), bench_(bench), voltage_tail_(bench.du), current_tail_(bench.di) {}
  void cycle(const Cycle& c) noexcept override;
  void summary(const Summary& s) noexcept override;

 private:
  static constexpr std::string_view separator = " (+/-) ";

  // The end of a line, " (+/-) <uncertainty>\n".
  struct Tail {
    explicit Tail(double uncertainty) noexcept;
    std::array<char, separator.size() + numbers::fixed_max + 1> bytes{};
    std::size_t size;
  };

  io::Output& out_;
  arithmetic::Instruments bench_;
  Tail voltage_tail_;
  Tail current_tail_;
};

}  // namespace formats
