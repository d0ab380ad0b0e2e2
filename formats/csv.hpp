// Comma-separated values: one header line and one row per cycle (RFC 4180).
#pragma once

#include <string>

#include "formats/columns.hpp"
#include "formats/format.hpp"
#include "io/console.hpp"

namespace formats {

// Writes the header
//   run,started,cycle,first_line,last_line,U1,dU1,I1,dI1,U2,dU2,I2,dI2,i,di,u,du,R,dR,P,dP,
//   ra,dra,rv,drv,ustep,istep,izero,sources
// (on one line: the run and its start time, the counts, then each quantity of the table by
// its key, followed by its uncertainty's, "d" and the key, and last the bench), unless told
// the output has it already, then per cycle one row of those fields, each line ended by
// "\r\n" as RFC 4180 asks. run and started are layout.run and layout.started; ustep, istep,
// izero and sources are bench_texts(layout) (formats/columns.hpp), the same in every row.
// Numbers are in the shortest form that reads back as the same double; non-finite ones are
// "inf", "-inf" and "nan". Each line goes to the output in one write, so that an output that
// passes writes on at once (a record file) holds only whole rows. The dialogue does not share
// the output, and there is no summary: one table stays one table.
//
// With layout.check, every row carries the Monte Carlo check's fields after drv
// (formats/check.hpp), and with layout.budget the budget's after those (formats/budget.hpp),
// both before the bench's; the header names them.
// The header line that Csv writes for `layout`, "\r\n" included.
[[nodiscard]] std::string csv_header(const Layout& layout);

class Csv final : public Format {
 public:
  // layout.run and layout.started must need no quoting (needs_no_quoting()).
  explicit Csv(io::Output& out, const Layout& layout = {}, bool header = true);
  void begin() noexcept override;
  void cycle(const Cycle& c) noexcept override;
  void summary(const Summary& /*s*/) noexcept override {}
  [[nodiscard]] bool shows_dialogue() const noexcept override { return false; }

 private:
  io::Output& out_;
  Layout layout_;
  bool header_;
  // The texts that are the same in every row, made once: "run,started," and the bench's
  // fields with the line end.
  std::string lead_;
  std::string tail_;
  // The readings' uncertainties, often the same in every row.
  std::array<CachedText, arithmetic::first_derived> reading_u_{};
};

}  // namespace formats
