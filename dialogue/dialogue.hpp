// The measurement dialogue: prompts, readings, reports, cycle after cycle.
#pragma once

#include "dialogue/settings.hpp"
#include "io/console.hpp"

namespace dialogue {

// Runs measurement cycles on `in` and `out`, with the instruments and format of `settings`, until a
// negative reading or the end of the input, then writes one line end. Each cycle writes an empty
// line, asks for U', I', U'' and I'' in turn, and reports the readings and the derived quantities.
//
// A reading that is not a number, or whose value or converted reading is not finite, is
// refused: the rest of its input line is discarded, a one-line message goes to
// `diagnostics`, and the same prompt is written again. `out` is flushed before every
// message, so that the two appear in order on a terminal.
//
// Returns the exit status: 0 for a normal end; 1, with a message, when reading `in` or
// writing `out` failed.
[[nodiscard]] int run(io::Input& in, io::Output& out, io::Output& diagnostics,
                      const Settings& settings) noexcept;

}  // namespace dialogue
