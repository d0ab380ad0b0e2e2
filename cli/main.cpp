// ohmcalc: the command line, then the measurement dialogue on the FILE operands and the
// standard streams.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cli/options.hpp"
#include "dialogue/dialogue.hpp"
#include "formats/csv.hpp"
#include "io/console.hpp"
#include "io/files.hpp"
#include "io/terminal.hpp"

namespace {

// A seed for a check without --seed, from the system's entropy; printed with the results.
[[nodiscard]] std::uint64_t drawn_seed() {
  std::random_device device;
  const std::uint64_t high = device();
  return (high << 32U) | device();
}

// Marks the run of `settings` for its csv and json rows: an identifier of 8 lowercase
// hexadecimal digits from the system's entropy, and the start time in UTC, ISO 8601 to the
// second.
void stamp_run(dialogue::Settings& settings) {
  std::random_device device;
  std::array<char, 9> id{};
  const std::uint32_t drawn = device();
  std::snprintf(id.data(), id.size(), "%08" PRIx32, drawn);
  settings.run = id.data();
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  std::array<char, 32> started{};
  if (::gmtime_r(&now, &utc) != nullptr) {
    std::strftime(started.data(), started.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  }
  settings.started = started.data();
}

// The csv header of a record file for the run of `settings`.
[[nodiscard]] std::string record_header(const dialogue::Settings& settings) {
  const std::vector<arithmetic::Source> sources = settings.sources();
  return formats::csv_header({sources, settings.check, settings.budget});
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

// The record file, opened for appending before the first prompt. Its output passes each
// write on at once, which puts each row in the file when its cycle completes.
struct RecordFile {
  explicit RecordFile(const std::string& path) noexcept
      : file(path.c_str()), sink(file.fd()), out(sink, true) {}
  io::AppendFile file;
  io::FdSink sink;
  io::Output out;
};

// Line editing for a person at a terminal, or nothing if the terminal cannot be set up.
[[nodiscard]] std::optional<int> run_at_terminal(dialogue::Settings settings,
                                                 dialogue::Channels channels) {
  // Multibyte characters are edited as one.
  std::setlocale(LC_CTYPE, "");
  io::Terminal terminal;
  if (!terminal.ready()) return std::nullopt;
  settings.leave_hint = true;
  io::Output screen{terminal.output(), true};
  io::Output messages{terminal.errors(), false};
  io::Output prompts_on_screen{terminal.errors(), true};
  if (channels.prompts != nullptr) channels.prompts = &prompts_on_screen;
  io::Input in{terminal, screen};
  return dialogue::run(in, screen, messages, settings, channels);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone away ends the program quietly at once, as it ends any filter;
  // set explicitly, since an ignored SIGPIPE is inherited across exec.
  std::signal(SIGPIPE, SIG_DFL);
  io::FdSink stdout_sink{STDOUT_FILENO};
  io::FdSink stderr_sink{STDERR_FILENO};
  io::Output out{stdout_sink, io::is_terminal(STDOUT_FILENO)};
  io::Output diagnostics{stderr_sink, false};

  const cli::Command command = cli::parse(argc, argv);
  switch (command.action) {
    case cli::Command::Action::help:
      return print(out, cli::help_text());
    case cli::Command::Action::version:
      return print(out, cli::version_text());
    case cli::Command::Action::usage_error:
      diagnostics.write("ohmcalc: " + command.error +
                        "\nTry 'ohmcalc --help' for more information.\n");
      diagnostics.flush();
      return 2;
    case cli::Command::Action::run:
      break;
  }
  io::OpenedFiles opened = io::open_files(command.files);
  if (!opened.errors.empty()) return fail(diagnostics, opened.errors, 1);

  dialogue::Settings settings = command.settings;
  const bool standard_input_only = std::all_of(command.files.begin(), command.files.end(),
                                               [](const std::string& name) { return name == "-"; });
  const bool typed = standard_input_only && io::is_terminal(STDIN_FILENO);
  // A person at the terminal sees where a slip is; a file of readings needs telling.
  settings.show_place = !typed;
  if (settings.check && !settings.seed_given) settings.check_plan.seed = drawn_seed();
  stamp_run(settings);

  dialogue::Channels channels;
  // The person typing at a terminal still sees the prompts that a data format keeps off
  // standard output.
  io::Output prompts{stderr_sink, true};
  if (io::is_terminal(STDIN_FILENO)) channels.prompts = &prompts;
  std::optional<RecordFile> record;
  if (!settings.record.empty()) {
    record.emplace(settings.record);
    if (record->file.fd() < 0) {
      return fail(diagnostics,
                  {"cannot open the record file '" + io::printable(settings.record) +
                   "': " + std::strerror(record->file.error())},
                  1);
    }
    // Rows of other columns would make the file a ragged table.
    if (!record->file.empty() &&
        !io::file_starts_with(settings.record.c_str(), record_header(settings))) {
      return fail(diagnostics, {record_refusal(settings.record)}, 1);
    }
    channels.record = &record->out;
    channels.record_header = record->file.empty();
    channels.record_name = settings.record;
  }

  if (typed && io::is_terminal(STDOUT_FILENO)) {
    if (const std::optional<int> status = run_at_terminal(settings, channels)) return *status;
  }
  io::FileSource source{std::move(opened.files)};
  io::Input in{source, out};
  return dialogue::run(in, out, diagnostics, settings, channels);
}
