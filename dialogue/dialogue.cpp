// The cycle of four prompts and one report, and what is done with input that is refused.
#include "dialogue/dialogue.hpp"

#include <algorithm>
#include <array>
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

enum class Stop { end, input_failed, output_failed, record_failed, strict };

// Writes `text` in double quotes, bytes outside printable ASCII (and the quote and
// backslash) as \xNN, so that the message stays on one line and sends no control codes.
void write_quoted(io::Output& out, std::string_view text, bool cut) noexcept {
  out.write("\"");
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= ' ' && byte <= '~' && c != '"' && c != '\\') {
      out.write({&c, 1});
    } else {
      std::array<char, 5> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\x%02x", byte);
      out.write({escaped.data(), 4});
    }
  }
  out.write(cut ? "...\"" : "\"");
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
        layout_{sources_, settings.check, settings.budget, cycle_coverage(settings)},
        format_(formats::make_format(settings.format, out, layout_)),
        dialogue_(format_->shows_dialogue() ? &out : channels.prompts),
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
    for (std::uint64_t number = 1;; ++number) {
      say("\n");
      Readings readings{};
      std::uint64_t first_line = 0;
      for (std::size_t row = 0; row < prompts.size(); ++row) {
        const std::optional<double> value = ask(prompts.at(row), texts_.at(row).view());
        if (!value) return finish();
        readings.*prompts.at(row).field = *value;
        if (row == 0) first_line = line_;
      }
      const arithmetic::Derived derived = arithmetic::derive(readings, sources_);
      formats::Cycle cycle{number, first_line, line_, readings, derived};
      if (monte_carlo_) {
        check_ = monte_carlo_->check(readings, derived, sources_, settings_.check_plan);
        cycle.check = &check_;
      }
      if (settings_.budget) {
        budget_ = arithmetic::uncertainty_budget(readings, derived, sources_);
        cycle.budget = &budget_;
      }
      format_->cycle(cycle);
      if (settings_.summary) series_.add(readings, cycle.derived);
      if (record_) {
        record_->cycle(cycle);
        if (channels_.record->failed()) return stop_record();
      }
    }
  }

 private:
  // Asks until a reading is accepted. Returns it converted, or nothing when the run stops.
  [[nodiscard]] std::optional<double> ask(const Prompt& prompt, std::string_view text) noexcept {
    for (;;) {
      say(text);
      if (out_.failed()) return stop(Stop::output_failed);
      const Scanned scanned = scanner_.read();
      line_ = scanned.line;
      switch (scanned.kind) {
        case Scanned::Kind::end:
          return stop(Stop::end);
        case Scanned::Kind::failed:
          return stop(Stop::input_failed);
        case Scanned::Kind::not_a_number:
          if (!refuse(scanned, "expected a number, got ", leave_hint())) return stop(Stop::strict);
          continue;
        case Scanned::Kind::decimal_comma:
          if (!refuse(scanned, "expected a number, got ", "write the decimal point as '.'")) {
            return stop(Stop::strict);
          }
          continue;
        case Scanned::Kind::number:
          break;
      }
      // -inf is negative too and ends the run; NaN is not and is refused below.
      if (scanned.value < 0) return stop(Stop::end);
      const double converted = prompt.convert(scanned.value, settings_.bench);
      if (std::isfinite(scanned.value) && std::isfinite(converted)) return converted;
      const bool go_on = std::isfinite(scanned.value)
                             ? refuse(scanned, "too large for this reading: ")
                             : refuse(scanned, "not a finite number: ");
      if (!go_on) return stop(Stop::strict);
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

  std::nullopt_t stop(Stop why) noexcept {
    stop_ = why;
    return std::nullopt;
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

  // Reports the refused word: "ohmcalc: FILE:LINE: what "word" (hint); rest of the line
  // skipped", and discards that rest. Under --strict the message ends "; run stopped
  // (--strict)" instead, nothing more is read, and false is returned.
  [[nodiscard]] bool refuse(const Scanned& scanned, std::string_view what,
                            std::string_view hint = "") noexcept {
    out_.flush();
    diagnostics_.write("ohmcalc: ");
    if (settings_.show_place) {
      std::array<char, 24> line{};
      const std::to_chars_result written =
          std::to_chars(line.data(), line.data() + line.size(), scanned.line);
      io::write_printable(diagnostics_, scanned.file);
      diagnostics_.write(":");
      diagnostics_.write({line.data(), static_cast<std::size_t>(written.ptr - line.data())});
      diagnostics_.write(": ");
    }
    diagnostics_.write(what);
    write_quoted(diagnostics_, scanner_.text(), scanner_.text_cut());
    if (!hint.empty()) {
      diagnostics_.write(" (");
      diagnostics_.write(hint);
      diagnostics_.write(")");
    }
    diagnostics_.write(settings_.strict ? "; run stopped (--strict)\n"
                                        : "; rest of the line skipped\n");
    diagnostics_.flush();
    if (settings_.strict) return false;
    scanner_.skip_line();
    return true;
  }

  [[nodiscard]] int finish() noexcept {
    // The closing line end also leaves a terminal tidy after a failed read.
    say("\n");
    if (dialogue_ != nullptr) dialogue_->flush();
    if (stop_ == Stop::end && settings_.summary) {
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
    return stop_ == Stop::strict ? 1 : 0;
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
  formats::Layout layout_;
  std::unique_ptr<formats::Format> format_;
  io::Output* dialogue_;             // where the dialogue goes, or nullptr
  std::array<PromptText, 4> texts_;  // built once: the scales hold for the whole run
  std::optional<formats::Csv> record_;
  arithmetic::DerivedSeries series_{sources_, settings_.coverage};
  std::optional<arithmetic::MonteCarlo> monte_carlo_;  // with --check only: a block's memory
  // The latest cycle's check and budget, when asked for; members, as they are large.
  arithmetic::CheckResult check_;
  arithmetic::Budget budget_;
  Stop stop_ = Stop::end;
  std::uint64_t line_ = 0;  // the input line of the last word read
};

}  // namespace

int run(io::Input& in, io::Output& out, io::Output& diagnostics, const Settings& settings,
        const Channels& channels) noexcept {
  return Session{in, out, diagnostics, settings, channels}.run();
}

}  // namespace dialogue
