// The measurement dialogue: prompts, readings, reports, cycle after cycle.
#pragma once

#include <string_view>

#include "dialogue/settings.hpp"
#include "io/console.hpp"

namespace dialogue {

// Where a run writes besides its output and diagnostics.
struct Channels {
  // Where the dialogue goes (the empty line before each cycle, the prompts, the closing line
  // end) when the format keeps the output for its data alone; nullptr for nowhere.
  io::Output* prompts = nullptr;
  // The record file, which gets every completed cycle as a csv row, or nullptr for none.
  // It should pass each write on at once, so that each row is written when its cycle
  // completes.
  io::Output* record = nullptr;
  bool record_header = false;    // whether the record file needs the csv header first
  std::string_view record_name;  // the record file's name, for messages
};

// Runs measurement cycles on `in` and `out`, with the instruments and format of `settings`, until a
// negative reading or the end of the input, then writes one line end. Each cycle writes an empty
// line, asks for U', I', U'' and I'' in turn, and reports the readings and the derived quantities.
//
// A word that is not a number as a whole ("x", "2abc", "1,5"), or whose value or converted
// reading is not finite, is refused: a one-line message goes to `diagnostics`, naming the
// input file and line first when settings.show_place is set; the rest of its input line is
// discarded, and the same prompt is written again. `out` is flushed before every message, so
// that the two appear in order on a terminal. With settings.strict the first refusal ends
// the run instead: its message, the closing line end, nothing more read, exit status 1.
//
// With settings.summary, the summary of all reported cycles follows the closing line end
// when the run ends normally.
//
// Returns the exit status: 0 for a normal end; 1 after a refusal under settings.strict; 1,
// with a message, when reading `in` or writing `out` or the record failed. A failed record
// write ends the run.
//
// It allocates (the format, the check's lines, the strings of messages), and running out
// of memory ends the program through std::terminate, as noexcept makes it: the policy of the
// whole program, which the README's Layout explains.
[[nodiscard]] int run(io::Input& in, io::Output& out, io::Output& diagnostics,
                      const Settings& settings, const Channels& channels = {}) noexcept;

}  // namespace dialogue
