// The run's steps in the order the program takes them: the action, the operands, the
// settings the standard streams decide, the record file, then terminal or pipe.
#include "cli/run.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/csv.hpp"
#include "io/files.hpp"

namespace cli {

void stamp_run(dialogue::Settings& settings) {
  std::random_device device;
  std::array<char, 9> id{};
  const std::uint32_t drawn = device();
  std::snprintf(id.data(), id.size(), "%08" PRIx32, drawn);
  settings.run = id.data();
  // The system clock itself: time() may read a coarse clock some milliseconds behind.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  std::array<char, 32> started{};
  if (::gmtime_r(&now, &utc) != nullptr) {
    std::strftime(started.data(), started.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  }
  settings.started = started.data();
}

namespace {

// Writes `text` and returns the exit status: 0, or 1 if it could not be written.
[[nodiscard]] int print(io::Output& out, const std::string& text) {
  out.write(text);
  return out.flush() ? 0 : 1;
}

// Writes each message as a line of its own after "ohmcalc: " and returns `status`.
[[nodiscard]] int fail(io::Output& diagnostics, const std::vector<std::string>& messages,
                       int status) {
  for (const std::string& message : messages) diagnostics.write("ohmcalc: " + message + "\n");
  diagnostics.flush();
  return status;
}

// Why the record file `path`, which does not begin with the header of this run's columns,
// is refused, and what to do. A record of an ohmcalc from before the run and bench columns
// can be converted.
[[nodiscard]] std::string record_refusal(const std::string& path) {
  const std::string name = "the record file '" + io::printable(path) + "'";
  if (io::file_starts_with(path.c_str(), "cycle,first_line,")) {
    return name +
           " has the columns of an older ohmcalc, without run, started and the bench; convert "
           "it as \"Record files\" in the README (share/doc/ohmcalc/README.md) shows, or "
           "record this run in another file";
  }
  return name +
         " does not begin with the csv header of this run's columns; record this run in "
         "another file";
}

// The csv header of a record file for the run of `settings`.
[[nodiscard]] std::string record_header(const dialogue::Settings& settings) {
  const std::vector<arithmetic::Source> sources = settings.sources();
  return formats::csv_header({sources, settings.check, settings.budget});
}

// The record file, opened for appending before the first prompt. Its output passes each
// write on at once, which puts each row in the file when its cycle completes.
struct RecordFile {
  explicit RecordFile(const std::string& path) noexcept
      : file(path.c_str()), sink(file.fd()), out(sink, true) {}
  io::AppendFile file;
  io::FdSink sink;
  io::Output out;
};

// Opens the record file of `settings` into `record` and points the channels at it; returns
// why it cannot be used, or nothing.
[[nodiscard]] std::optional<std::string> open_record(const dialogue::Settings& settings,
                                                     std::optional<RecordFile>& record,
                                                     dialogue::Channels& channels) {
  record.emplace(settings.record);
  if (record->file.fd() < 0) {
    return "cannot open the record file '" + io::printable(settings.record) +
           "': " + std::strerror(record->file.error());
  }
  // Rows of other columns would make the file a ragged table.
  if (!record->file.empty() &&
      !io::file_starts_with(settings.record.c_str(), record_header(settings))) {
    return record_refusal(settings.record);
  }
  channels.record = &record->out;
  channels.record_header = record->file.empty();
  channels.record_name = settings.record;
  return std::nullopt;
}

// The dialogue of a run whose operands are open, at the terminal or on the operands.
[[nodiscard]] int run_dialogue(const Command& command, const Environment& environment,
                               std::vector<io::InputFile> files, io::Output& out,
                               io::Output& diagnostics) {
  dialogue::Settings settings = command.settings;
  const bool standard_input_only = std::all_of(command.files.begin(), command.files.end(),
                                               [](const std::string& name) { return name == "-"; });
  const bool typed = standard_input_only && environment.in_is_terminal;
  // A person at the terminal sees where a slip is; a file of readings needs telling.
  settings.show_place = !typed;
  if (settings.check && !settings.seed_given) settings.check_plan.seed = environment.draw_seed();
  environment.stamp(settings);

  dialogue::Channels channels;
  // The person typing at a terminal still sees the prompts that a data format keeps off
  // standard output.
  io::Output prompts{environment.err, true};
  if (environment.in_is_terminal) channels.prompts = &prompts;
  std::optional<RecordFile> record;
  if (!settings.record.empty()) {
    if (const std::optional<std::string> error = open_record(settings, record, channels)) {
      return fail(diagnostics, {*error}, 1);
    }
  }

  if (typed && environment.out_is_terminal && environment.at_terminal) {
    if (const std::optional<int> status = environment.at_terminal(settings, channels)) {
      return *status;
    }
  }
  io::FileSource source{std::move(files), environment.in};
  io::Input in{source, out};
  return dialogue::run(in, out, diagnostics, settings, channels);
}

}  // namespace

std::uint64_t drawn_seed() {
  std::random_device device;
  const std::uint64_t high = device();
  return (high << 32U) | device();
}

int run(const Command& command, const Environment& environment) {
  io::Output out{environment.out, environment.out_is_terminal};
  io::Output diagnostics{environment.err, false};
  switch (command.action) {
    case Command::Action::help:
      return print(out, help_text());
    case Command::Action::version:
      return print(out, version_text());
    case Command::Action::usage_error:
      diagnostics.write("ohmcalc: " + command.error +
                        "\nTry 'ohmcalc --help' for more information.\n");
      diagnostics.flush();
      return 2;
    case Command::Action::run:
      break;
  }
  io::OpenedFiles opened = io::open_files(command.files);
  if (!opened.errors.empty()) return fail(diagnostics, opened.errors, 1);
  return run_dialogue(command, environment, std::move(opened.files), out, diagnostics);
}

}  // namespace cli
