// Comma-separated values: one header line and one row per cycle (RFC 4180).
#pragma once

#include <string>

#include "arithmetic/instruments.hpp"
#include "formats/columns.hpp"
#include "formats/format.hpp"
#include "io/console.hpp"

namespace formats {

// Writes the header
//   cycle,first_line,last_line,U1,dU1,I1,dI1,U2,dU2,I2,dI2,i,di,u,du,R,dR,P,dP,ra,dra,rv,drv
// (unless told the output has it already), then per cycle one row of those fields, each
// line ended by "\r\n" as RFC 4180 asks. Numbers are in the shortest form that reads back
// as the same double; non-finite ones are "inf", "-inf" and "nan". Each line goes to the
// output in one write, so that an output that passes writes on at once (a record file)
// holds only whole rows. The dialogue does not share the output, and there is no summary:
// one table stays one table.
// The header line that Csv writes, "\r\n" included; with `check`, the check's columns too.
[[nodiscard]] std::string csv_header(bool check);

class Csv final : public Format {
 public:
  // With `check`, every row carries the Monte Carlo check's fields after these
  // (formats/check.hpp) and the header their names.
  Csv(io::Output& out, const arithmetic::Instruments& bench, bool header = true,
      bool check = false) noexcept
      : out_(out), bench_(bench), header_(header), check_(check), du_(bench.du), di_(bench.di) {}
  void begin() noexcept override;
  void cycle(const Cycle& c) noexcept override;
  void summary(const Summary& /*s*/) noexcept override {}
  [[nodiscard]] bool shows_dialogue() const noexcept override { return false; }

 private:
  io::Output& out_;
  arithmetic::Instruments bench_;
  bool header_;
  bool check_;
  // The readings' uncertainties are the instruments', the same in every row.
  ConstantText du_;
  ConstantText di_;
};

}  // namespace formats
