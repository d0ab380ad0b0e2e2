// JSON Lines: one object per cycle, and the summary as one last object.
#pragma once

#include <string>

#include "arithmetic/instruments.hpp"
#include "formats/columns.hpp"
#include "formats/format.hpp"
#include "io/console.hpp"

namespace formats {

// Writes per cycle one line holding one JSON object with the csv format's fields as keys,
// in the same order: {"run":"0badcafe","started":"2026-12-25T16:24:26Z","cycle":1,
// "first_line":1,"last_line":1,"U1":3,...,"drv":35.17811764,"ustep":1.5,"istep":0.05,
// "izero":6,"sources":"U1:1.5;I1:0.05;U2:1.5;I2:0.05"} (on one line). run, started and
// sources are strings, the rest numbers. Numbers are in the shortest form that reads back as
// the same double; non-finite ones are null, since JSON has no infinity. The summary is one more
// line,
// {"summary":{"i":{...},"u":{...},"R":{...},"P":{...},"ra":{...},"rv":{...}}}, each
// quantity with the keys of arithmetic::Result, n, excluded, mean, u_A, nu_A, u_B, u_c,
// nu_eff, k, U and coverage (in percent), and then "consistency", an object with the keys
// of arithmetic::Consistency, n, excluded, weighted_mean, weighted_uncertainty,
// independent_uncertainty, shared_uncertainty, chi2, dof, birge_ratio, p_value and
// scaled_uncertainty. A figure that the series cannot give is null, and so is an infinite
// nu_eff (where k is the normal distribution's). The dialogue does not share the output.
//
// With a Monte Carlo check, each cycle's object has its "check" member after drv
// (formats/check.hpp), and with a budget its "budget" member after that
// (formats/budget.hpp), both before the bench's members.
class Json final : public Format {
 public:
  // layout.run and layout.started must need no quoting (needs_no_quoting()).
  explicit Json(io::Output& out, const Layout& layout = {});
  void cycle(const Cycle& c) noexcept override;
  void summary(const Summary& s) noexcept override;
  [[nodiscard]] bool shows_dialogue() const noexcept override { return false; }

 private:
  io::Output& out_;
  Layout layout_;
  // The members that are the same in every object, made once: run and started with their
  // commas, and the bench's members with the object's end and the line end.
  std::string lead_;
  std::string tail_;
  // The readings' uncertainties, often the same in every object.
  std::array<CachedText, arithmetic::first_derived> reading_u_{};
};

}  // namespace formats
