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
// This dialogue (empty lines, prompts, the closing line end) goes to `out` in the classic
// format, and in the rounded format when the input is typed (settings.show_place unset);
// rounded results of input that is not typed get an empty line before each report instead,
// and no dialogue. The data formats send the dialogue to channels.prompts.
//
// A word that is not a number as a whole ("x", "2abc", "1,5"), or whose value or converted
// reading is not finite, is refused: a one-line message goes to `diagnostics`, naming the
// input file and line first when settings.show_place is set, and the rest of its input line
// is discarded. If the word stands on the line (of the same file) where the cycle in progress
// began, the readings of that cycle are dropped too and the message says so ("cycle dropped
// (U', I', U'' of line 1)", "of this line" when typed); the next cycle begins with the next
// line. Otherwise (no reading taken yet, or the cycle began on an earlier line) the same
// prompt is written again. `out` is flushed before every message, so that the two appear in
// order on a terminal. With settings.strict the first refusal ends the run instead: its
// message, the closing line end, nothing more read, exit status 1.
//
// The end of the input inside a cycle is reported after the closing line end, at the place
// of the cycle's last reading: "the input ended inside a cycle; U' and I' dropped". A negative
// reading inside a cycle ends the run without a word.
//
// With settings.summary, the summary of all reported cycles follows the closing line end
// when the run ends normally.
//
// Returns the exit status: 0 for a normal end; 1 after a refusal under settings.strict; 1,
// with a message, when reading `in` or writing `out` or the record failed (a failed record
// write ends the run). When settings.show_place is set and any reading was refused or any
// cycle dropped (by a refusal or the end of the input), the run goes on to its end, then
// writes "ohmcalc: 2 readings refused, 1 cycle dropped" (a part whose count is 0 left out)
// and returns 1; typed input, whose slips the person saw, keeps status 0.
//
// It allocates (the format, the check's lines, the strings of messages), and running out
// of memory ends the program through std::terminate, as noexcept makes it: the policy of the
// whole program, which the README's Layout explains.
[[nodiscard]] int run(io::Input& in, io::Output& out, io::Output& diagnostics,
                      const Settings& settings, const Channels& channels = {}) noexcept;

}  // namespace dialogue
