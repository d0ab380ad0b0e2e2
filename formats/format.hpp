// What an output format is given, and what it does with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "arithmetic/instruments.hpp"
#include "arithmetic/montecarlo.hpp"
#include "arithmetic/propagation.hpp"
#include "arithmetic/quantities.hpp"
#include "arithmetic/summary.hpp"

namespace formats {

// One completed cycle: its readings and what was derived from them.
struct Cycle {
  std::uint64_t number;      // counts from 1
  std::uint64_t first_line;  // the input line of the cycle's first reading, from 1
  std::uint64_t last_line;   // the input line of its last reading
  arithmetic::Readings readings;
  arithmetic::Derived derived;                     // every quantity of the table
  const arithmetic::CheckResult* check = nullptr;  // the Monte Carlo check, when asked for
  const arithmetic::Budget* budget = nullptr;      // the uncertainty budget, when asked for
};

// The summary of a run: how many cycles were reported, and the figures of each derived
// quantity in the order of the table.
struct Summary {
  std::uint64_t cycles;
  std::array<arithmetic::Figures, arithmetic::derived_count> quantities;
};

// What a format is made for: the bench's error sources (the budget names them), the optional
// parts of each cycle's results, and where the results come from, which csv and json write
// in every row. The sources and the texts must outlive the format.
struct Layout {
  std::span<const arithmetic::Source> sources;
  bool check = false;   // cycles carry the Monte Carlo check
  bool budget = false;  // cycles carry the uncertainty budget
  // The run: its identifier, 8 lowercase hexadecimal digits, and its start time in UTC,
  // ISO 8601 to the second ("2026-12-25T16:24:26Z"); neither holds a character that csv or
  // json would have to quote. Left empty, they give empty fields.
  std::string_view run{};
  std::string_view started{};
  arithmetic::Instruments bench{};  // its scales: ustep, istep, izero
  // The coverage probability in percent (above 0 and below 100) of an expanded uncertainty
  // that the rounded report adds to each cycle's derived quantities; none for no such lines.
  std::optional<double> coverage{};
};

// An output format writes the results of a run, cycle by cycle, to the output it was made
// for. Write errors are kept by that output (io::Output::failed()), not reported here.
class Format {
 public:
  Format() = default;
  Format(const Format&) = delete;
  Format& operator=(const Format&) = delete;
  virtual ~Format() = default;

  // Writes what comes before the first cycle, such as a table's header; called once,
  // before the first prompt.
  virtual void begin() noexcept {}
  // Writes the results of one completed cycle.
  virtual void cycle(const Cycle& c) noexcept = 0;
  // Writes the summary of the run; called once, after the run's closing line end.
  virtual void summary(const Summary& s) noexcept = 0;
  // True if the dialogue (the empty line before each cycle, the prompts, the closing line
  // end) shares this format's output; false for a format whose output is data alone.
  [[nodiscard]] virtual bool shows_dialogue() const noexcept { return true; }
};

}  // namespace formats
