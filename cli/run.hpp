// One run of the program on a parsed command line: the help, the version, a usage error, or
// the dialogue on the FILE operands, the record file and the standard streams.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "cli/options.hpp"
#include "dialogue/dialogue.hpp"
#include "io/console.hpp"

namespace cli {

// A seed from the system's entropy, std::random_device, 64 bits of it.
[[nodiscard]] std::uint64_t drawn_seed();

// Marks the run of `settings` for its csv and json rows: settings.run, an identifier of 8
// lowercase hexadecimal digits from the system's entropy, and settings.started, the start
// time in UTC, ISO 8601 to the second ("2026-12-25T16:24:26Z").
void stamp_run(dialogue::Settings& settings);

// Runs the dialogue with line editing for a person at a terminal, on the terminal's own
// streams, with `settings` and `channels` as the run prepared them. Returns the exit
// status, or nothing if the terminal cannot be set up.
using TerminalRun = std::function<std::optional<int>(dialogue::Settings, dialogue::Channels)>;

// What a run has besides its command line: the standard streams (descriptors 0, 1 and 2 in
// the program, memory in tests), what they are, and the two ways out of the process that a
// test replaces.
struct Environment {
  io::Source& in;  // standard input: the readings without FILE operands, and for "-"
  io::Sink& out;   // standard output
  io::Sink& err;   // standard error
  bool in_is_terminal = false;
  bool out_is_terminal = false;
  // Used when both streams are terminals and the readings come from standard input alone;
  // empty, or a run that returns nothing, reads standard input as from a pipe instead.
  TerminalRun at_terminal{};
  // The seed of a check without --seed.
  std::function<std::uint64_t()> draw_seed = drawn_seed;
  // Marks the run for its csv and json rows.
  std::function<void(dialogue::Settings&)> stamp = stamp_run;
};

// Does what `command` asks and returns the exit status:
// - help or version: the text on standard output, 0 (1 if it cannot be written);
// - a usage error: "ohmcalc: ERROR" and the hint to try --help on standard error, 2;
// - a run: every FILE operand and the record file are opened before the first prompt. An
//   operand that cannot be opened, a record file that cannot be opened or that has
//   content not beginning with the csv header of this run's columns, is reported as
//   "ohmcalc: ..." on standard error with nothing read or written, 1. Otherwise the
//   dialogue runs (dialogue::run): at the terminal when standard input and output are
//   terminals and the readings come from standard input alone, else on the operands in
//   turn. A check without --seed gets a drawn seed, which its results print.
[[nodiscard]] int run(const Command& command, const Environment& environment);

}  // namespace cli
