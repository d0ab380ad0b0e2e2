// The cycle of four prompts and one report, and what is done with input that is refused.
#include "dialogue/dialogue.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arithmetic/montecarlo.hpp"
#include "arithmetic/propagation.hpp"
#include "arithmetic/quantities.hpp"
#include "arithmetic/summary.hpp"
#include "dialogue/prompts.hpp"
#include "dialogue/scanner.hpp"
#include "formats/csv.hpp"
#include "formats/factory.hpp"

namespace dialogue {
namespace {

using arithmetic::Readings;

struct Prompt {
  double (*convert)(double, const arithmetic::Instruments&) noexcept;
  double Readings::*field;
};

// In the order of prompt_texts().
constexpr std::array<Prompt, 4> prompts{{
    {arithmetic::voltage, &Readings::U1},
    {arithmetic::current, &Readings::I1},
    {arithmetic::voltage, &Readings::U2},
    {arithmetic::current, &Readings::I2},
}};

// Why a run stopped: the end of the input, a negative reading, or a failure.
enum class Stop { end, negative, input_failed, output_failed, record_failed, strict };

// The names of the readings of a cycle, in the order they are asked for.
constexpr std::array<std::string_view, 4> reading_names{"U'", "I'", "U''", "I''"};

// Where a word of the input stood.
struct Place {
  std::string_view file;
  std::uint64_t line = 0;
  bool operator==(const Place&) const = default;
};

// What a prompt got: a reading, converted, and where it stood; or the cycle was dropped;
// or the run stops.
struct Answer {
  enum class Kind { reading, dropped, stopped };
  Kind kind;
  double value = 0;
  Place place{};
};

// What is done after a refused word.
enum class Refusal { ask_again, cycle_dropped, run_stopped };

// Writes `count` as decimal digits.
void write_count(io::Output& out, std::uint64_t count) noexcept {
  std::array<char, 24> digits{};
  const std::to_chars_result written =
      std::to_chars(digits.data(), digits.data() + digits.size(), count);
  out.write({digits.data(), static_cast<std::size_t>(written.ptr - digits.data())});
}

// Writes the names of the first `count` readings of a cycle, joined by ", " and, when
// `and_last`, the last two by " and ": "U', I', U''" or "U', I' and U''".
void write_names(io::Output& out, std::size_t count, bool and_last) noexcept {
  assert(count <= reading_names.size());
  for (std::size_t n = 0; n < count; ++n) {
    if (n > 0) out.write(and_last && n + 1 == count ? " and " : ", ");
    out.write(reading_names.at(n));
  }
}

// Writes "N what" or "N whats" as count calls for.
void write_counted(io::Output& out, std::uint64_t count, std::string_view what,
                   std::string_view done) noexcept {
  write_count(out, count);
  out.write(" ");
  out.write(what);
  if (count != 1) out.write("s");
  out.write(" ");
  out.write(done);
}

// Writes `text` in double quotes, bytes outside printable ASCII (and the quote and
// backslash) as \xNN, so that the message stays on one line and sends no control codes.
void write_quoted(io::Output& out, std::string_view text, bool cut) noexcept {
  out.write("\"");
  io::write_printable(out, text, io::Quoted::yes);
  out.write(cut ? "...\"" : "\"");
}

// Where the dialogue goes. The classic format keeps it on the output, as it always has; the
// rounded format writes it only for a person typing, so that rounded results written to a
// file hold no prompts; the data formats send it to the prompt channel.
[[nodiscard]] io::Output* dialogue_channel(const formats::Format& format, const Settings& settings,
                                           io::Output& out, const Channels& channels) noexcept {
  if (!format.shows_dialogue()) return channels.prompts;
  const bool typed = !settings.show_place;
  return settings.format == formats::Kind::rounded && !typed ? nullptr : &out;
}

// The coverage of the expanded uncertainties that each cycle's rounded report adds: only
// when --coverage is given without --summary, so that the report is otherwise unchanged.
[[nodiscard]] std::optional<double> cycle_coverage(const Settings& settings) noexcept {
  if (!settings.coverage_given || settings.summary) return std::nullopt;
  return settings.coverage;
}

class Session {
 public:
  Session(io::Input& in, io::Output& out, io::Output& diagnostics, const Settings& settings,
          const Channels& channels)
      : in_(in),
        out_(out),
        diagnostics_(diagnostics),
        settings_(settings),
        channels_(channels),
        scanner_(in),
        sources_(settings.sources()),
        propagation_(sources_),
        layout_{sources_,         settings.check, settings.budget,         settings.run,
                settings.started, settings.bench, cycle_coverage(settings)},
        format_(formats::make_format(settings.format, out, layout_)),
        dialogue_(dialogue_channel(*format_, settings, out, channels)),
        // Rounded results without prompts keep an empty line before each report.
        report_break_(dialogue_ == nullptr && format_->shows_dialogue() ? &out : nullptr),
        texts_(prompt_texts(settings.bench)) {
    if (channels.record != nullptr) {
      record_.emplace(*channels.record, layout_, channels.record_header);
    }
  }

  [[nodiscard]] int run() noexcept {
    if (settings_.check) monte_carlo_.emplace();
    format_->begin();
    if (record_) {
      record_->begin();
      if (channels_.record->failed()) return stop_record();
    }
    for (std::uint64_t number = 1;;) {
      say("\n");
      Readings readings{};
      const Answer::Kind got = read_cycle(readings);
      if (got == Answer::Kind::stopped) return finish();
      if (got == Answer::Kind::dropped) continue;
      const arithmetic::Derived derived = propagation_.derive(readings);
      formats::Cycle cycle{number, began_.line, last_.line, readings, derived};
      if (monte_carlo_) {
        check_ = monte_carlo_->check(readings, derived, sources_, check_plan());
        cycle.check = &check_;
      }
      if (settings_.budget) {
        budget_ = arithmetic::uncertainty_budget(readings, derived, sources_);
        cycle.budget = &budget_;
      }
      if (report_break_ != nullptr) report_break_->write("\n");
      format_->cycle(cycle);
      if (settings_.summary) series_.add(readings, cycle.derived);
      if (record_) {
        record_->cycle(cycle);
        if (channels_.record->failed()) return stop_record();
      }
      ++number;
    }
  }

 private:
  // Asks for the readings of one cycle in turn. Returns Kind::reading when all four are in
  // `readings`, or why not.
  [[nodiscard]] Answer::Kind read_cycle(Readings& readings) noexcept {
    for (taken_ = 0; taken_ < prompts.size(); ++taken_) {
      const Answer answer = ask(prompts.at(taken_), texts_.at(taken_).view());
      if (answer.kind != Answer::Kind::reading) return answer.kind;
      readings.*prompts.at(taken_).field = answer.value;
      if (taken_ == 0) began_ = answer.place;
      last_ = answer.place;
    }
    return Answer::Kind::reading;
  }

  // Asks until a reading is accepted, the cycle is dropped or the run stops.
  [[nodiscard]] Answer ask(const Prompt& prompt, std::string_view text) noexcept {
    for (;;) {
      say(text);
      if (out_.failed()) return stop(Stop::output_failed);
      const Scanned scanned = scanner_.read();
      Refusal refusal = Refusal::ask_again;
      switch (scanned.kind) {
        case Scanned::Kind::end:
          return stop(Stop::end);
        case Scanned::Kind::failed:
          return stop(Stop::input_failed);
        case Scanned::Kind::not_a_number:
          refusal = refuse(scanned, "expected a number, got ", leave_hint());
          break;
        case Scanned::Kind::decimal_comma:
          refusal = refuse(scanned, "expected a number, got ", "write the decimal point as '.'");
          break;
        case Scanned::Kind::number: {
          // -inf is negative too and ends the run; NaN is not and is refused below.
          if (scanned.value < 0) return stop(Stop::negative);
          const double converted = prompt.convert(scanned.value, settings_.bench);
          if (std::isfinite(scanned.value) && std::isfinite(converted)) {
            return {Answer::Kind::reading, converted, {scanned.file, scanned.line}};
          }
          refusal = std::isfinite(scanned.value) ? refuse(scanned, "too large for this reading: ")
                                                 : refuse(scanned, "not a finite number: ");
          break;
        }
      }
      if (refusal == Refusal::run_stopped) return stop(Stop::strict);
      if (refusal == Refusal::cycle_dropped) return {Answer::Kind::dropped};
    }
  }

  // Writes a part of the dialogue where it goes, if anywhere.
  void say(std::string_view text) noexcept {
    if (dialogue_ != nullptr) dialogue_->write(text);
  }

  [[nodiscard]] int stop_record() noexcept {
    stop_ = Stop::record_failed;
    return finish();
  }

  [[nodiscard]] Answer stop(Stop why) noexcept {
    stop_ = why;
    return {Answer::Kind::stopped};
  }

  // The hint for a refused word that looks like an attempt to leave, or "".
  [[nodiscard]] std::string_view leave_hint() const noexcept {
    if (!settings_.leave_hint || scanner_.text_cut()) return "";
    const std::string_view word = scanner_.text();
    const auto is = [word](std::string_view lower) {
      return word.size() == lower.size() &&
             std::equal(word.begin(), word.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
             });
    };
    for (const std::string_view leave : {"q", "quit", "exit", "end", "stop", "bye"}) {
      if (is(leave)) return "a negative reading or Ctrl-D ends the run";
    }
    return "";
  }

  // Begins a message: "ohmcalc: ", then "FILE:LINE: " unless the input is typed.
  void begin_message(const Place& place) noexcept {
    diagnostics_.write("ohmcalc: ");
    if (!settings_.show_place) return;
    io::write_printable(diagnostics_, place.file);
    diagnostics_.write(":");
    write_count(diagnostics_, place.line);
    diagnostics_.write(": ");
  }

  // Reports the refused word, "ohmcalc: FILE:LINE: what "word" (hint); " and what is done
  // with it, and discards the rest of its line:
  // - under --strict, "run stopped (--strict)": nothing more is read;
  // - if the word stands on the line where the cycle in progress began, "cycle dropped
  //   (U', I' of line 3)" ("of this line" when typed): the readings taken are discarded,
  //   so that a slip in a file of one cycle per line cannot join two lines into one cycle;
  // - otherwise "rest of the line skipped", and the same prompt is asked again.
  [[nodiscard]] Refusal refuse(const Scanned& scanned, std::string_view what,
                               std::string_view hint = "") noexcept {
    const Place place{scanned.file, scanned.line};
    Refusal refusal = Refusal::ask_again;
    if (settings_.strict) {
      refusal = Refusal::run_stopped;
    } else if (taken_ > 0 && place == began_) {
      refusal = Refusal::cycle_dropped;
    }
    ++refused_;
    out_.flush();
    begin_message(place);
    diagnostics_.write(what);
    write_quoted(diagnostics_, scanner_.text(), scanner_.text_cut());
    if (!hint.empty()) {
      diagnostics_.write(" (");
      diagnostics_.write(hint);
      diagnostics_.write(")");
    }
    switch (refusal) {
      case Refusal::run_stopped:
        diagnostics_.write("; run stopped (--strict)\n");
        break;
      case Refusal::cycle_dropped:
        ++dropped_;
        diagnostics_.write("; cycle dropped (");
        write_names(diagnostics_, taken_, false);
        if (settings_.show_place) {
          diagnostics_.write(" of line ");
          write_count(diagnostics_, place.line);
          diagnostics_.write(")\n");
        } else {
          diagnostics_.write(" of this line)\n");
        }
        break;
      case Refusal::ask_again:
        diagnostics_.write("; rest of the line skipped\n");
        break;
    }
    diagnostics_.flush();
    if (refusal != Refusal::run_stopped) scanner_.skip_line();
    return refusal;
  }

  // Reports the readings of a cycle that the end of the input left unfinished, at the place
  // of the last of them.
  void report_unfinished() noexcept {
    ++dropped_;
    out_.flush();
    begin_message(last_);
    diagnostics_.write("the input ended inside a cycle; ");
    write_names(diagnostics_, taken_, true);
    diagnostics_.write(" dropped\n");
    diagnostics_.flush();
  }

  // For input that is not typed: "ohmcalc: 2 readings refused, 1 cycle dropped" (either
  // part alone when the other is 0) and status 1 if anything was refused or dropped, so that
  // a script hears of it; else 0. A person at a terminal saw each slip: always 0.
  [[nodiscard]] int report_losses() noexcept {
    if (!settings_.show_place || (refused_ == 0 && dropped_ == 0)) return 0;
    diagnostics_.write("ohmcalc: ");
    if (refused_ > 0) write_counted(diagnostics_, refused_, "reading", "refused");
    if (refused_ > 0 && dropped_ > 0) diagnostics_.write(", ");
    if (dropped_ > 0) write_counted(diagnostics_, dropped_, "cycle", "dropped");
    diagnostics_.write("\n");
    diagnostics_.flush();
    return 1;
  }

  [[nodiscard]] int finish() noexcept {
    // The closing line end also leaves a terminal tidy after a failed read.
    say("\n");
    if (dialogue_ != nullptr) dialogue_->flush();
    if (stop_ == Stop::end && taken_ > 0) report_unfinished();
    const bool normal_end = stop_ == Stop::end || stop_ == Stop::negative;
    if (normal_end && settings_.summary) {
      format_->summary({series_.cycles(), series_.figures()});
    }
    const bool written = out_.flush();
    if (stop_ == Stop::input_failed) return fail("cannot read the input: ", in_.error());
    if (!written) return fail("cannot write the output: ", out_.error());
    if (stop_ == Stop::record_failed) {
      const std::string what =
          "cannot write the record file '" + io::printable(channels_.record_name) + "': ";
      return fail(what, channels_.record->error());
    }
    return stop_ == Stop::strict ? 1 : report_losses();
  }

  // The check's plan with the threads of the settings.
  [[nodiscard]] arithmetic::CheckPlan check_plan() const noexcept {
    arithmetic::CheckPlan plan = settings_.check_plan;
    plan.threads = settings_.threads;
    return plan;
  }

  [[nodiscard]] int fail(std::string_view what, int error) noexcept {
    diagnostics_.write("ohmcalc: ");
    diagnostics_.write(what);
    diagnostics_.write(std::strerror(error));
    diagnostics_.write("\n");
    diagnostics_.flush();
    return 1;
  }

  io::Input& in_;
  io::Output& out_;
  io::Output& diagnostics_;
  const Settings& settings_;
  const Channels& channels_;
  Scanner scanner_;
  std::vector<arithmetic::Source> sources_;  // the bench's error sources, for the whole run
  arithmetic::Propagation propagation_;      // derive() prepared for them
  formats::Layout layout_;
  std::unique_ptr<formats::Format> format_;
  io::Output* dialogue_;             // where the dialogue goes, or nullptr
  io::Output* report_break_;         // where an empty line before each report goes, or nullptr
  std::array<PromptText, 4> texts_;  // built once: the scales hold for the whole run
  std::optional<formats::Csv> record_;
  arithmetic::DerivedSeries series_{sources_, settings_.coverage};
  std::optional<arithmetic::MonteCarlo> monte_carlo_;  // with --check only: a block's memory
  // The latest cycle's check and budget, when asked for; members, as they are large.
  arithmetic::CheckResult check_;
  arithmetic::Budget budget_;
  Stop stop_ = Stop::end;
  std::size_t taken_ = 0;      // the readings of the cycle in progress taken so far
  Place began_;                // where the cycle's first reading stood
  Place last_;                 // where its last reading so far stood
  std::uint64_t refused_ = 0;  // readings refused in the run
  std::uint64_t dropped_ = 0;  // cycles dropped, by a refusal or the end of the input
};

}  // namespace

int run(io::Input& in, io::Output& out, io::Output& diagnostics, const Settings& settings,
        const Channels& channels) noexcept {
  return Session{in, out, diagnostics, settings, channels}.run();
}

}  // namespace dialogue
