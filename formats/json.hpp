// JSON Lines: one object per cycle, and the summary as one last object.
#pragma once

#include "arithmetic/instruments.hpp"
#include "formats/columns.hpp"
#include "formats/format.hpp"
#include "io/console.hpp"

namespace formats {

// Writes per cycle one line holding one JSON object with the csv format's fields as keys,
// in the same order: {"cycle":1,"first_line":1,"last_line":1,"U1":3,...,"drv":35.17811764}.
// Numbers are in the shortest form that reads back as the same double; non-finite ones
// are null, since JSON has no infinity. The summary is one more line,
// {"summary":{"i":{...},"u":{...},"R":{...},"P":{...},"ra":{...},"rv":{...}}}, each
// quantity with the keys of arithmetic::Result, n, excluded, mean, u_A, nu_A, u_B, u_c,
// nu_eff, k, U and coverage (in percent), and then "consistency", an object with the keys
// of arithmetic::Consistency, n, excluded, weighted_mean, weighted_uncertainty,
// independent_uncertainty, shared_uncertainty, chi2, dof, birge_ratio, p_value and
// scaled_uncertainty. A figure that the series cannot give is null, and so is an infinite
// nu_eff (where k is the normal distribution's). The dialogue does not share the output.
//
// With a Monte Carlo check, each cycle's object ends with its "check" member
// (formats/check.hpp), and with a budget with its "budget" member after that
// (formats/budget.hpp).
class Json final : public Format {
 public:
  explicit Json(io::Output& out, Layout layout = {}) noexcept : out_(out), layout_(layout) {
    for (CachedText& text : reading_u_) text = CachedText{true};
  }
  void cycle(const Cycle& c) noexcept override;
  void summary(const Summary& s) noexcept override;
  [[nodiscard]] bool shows_dialogue() const noexcept override { return false; }

 private:
  io::Output& out_;
  Layout layout_;
  // The readings' uncertainties, often the same in every object.
  std::array<CachedText, arithmetic::first_derived> reading_u_{};
};

}  // namespace formats
