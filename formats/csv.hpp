// Comma-separated values: one header line and one row per cycle (RFC 4180).
#pragma once

#include <string>

#include "formats/columns.hpp"
#include "formats/format.hpp"
#include "io/console.hpp"

namespace formats {

// Writes the header
//   cycle,first_line,last_line,U1,dU1,I1,dI1,U2,dU2,I2,dI2,i,di,u,du,R,dR,P,dP,ra,dra,rv,drv
// (the counts, then each quantity of the table by its key, followed by its uncertainty's,
// "d" and the key), unless told the output has it already, then per cycle one row of those
// fields, each line ended by "\r\n" as RFC 4180 asks. Numbers are in the shortest form that
// reads back as the same double; non-finite ones are "inf", "-inf" and "nan". Each line goes
// to the output in one write, so that an output that passes writes on at once (a record
// file) holds only whole rows. The dialogue does not share the output, and there is no
// summary: one table stays one table.
//
// With layout.check, every row carries the Monte Carlo check's fields after these
// (formats/check.hpp), and with layout.budget the budget's after those (formats/budget.hpp);
// the header names them.
// The header line that Csv writes for `layout`, "\r\n" included.
[[nodiscard]] std::string csv_header(const Layout& layout);

class Csv final : public Format {
 public:
  explicit Csv(io::Output& out, Layout layout = {}, bool header = true) noexcept
      : out_(out), layout_(layout), header_(header) {}
  void begin() noexcept override;
  void cycle(const Cycle& c) noexcept override;
  void summary(const Summary& /*s*/) noexcept override {}
  [[nodiscard]] bool shows_dialogue() const noexcept override { return false; }

 private:
  io::Output& out_;
  Layout layout_;
  bool header_;
  // The readings' uncertainties, often the same in every row.
  std::array<CachedText, arithmetic::first_derived> reading_u_{};
};

}  // namespace formats
