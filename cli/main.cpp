// ohmcalc: the command line, then the measurement dialogue on the FILE operands and the
// standard streams.
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "cli/options.hpp"
#include "dialogue/dialogue.hpp"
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
      out.write(cli::help_text());
      return out.flush() ? 0 : 1;
    case cli::Command::Action::version:
      out.write(cli::version_text());
      return out.flush() ? 0 : 1;
    case cli::Command::Action::usage_error:
      diagnostics.write(command.error + "\nTry 'ohmcalc --help' for more information.\n");
      diagnostics.flush();
      return 2;
    case cli::Command::Action::run:
      break;
  }
  dialogue::Settings settings = command.settings;
  const bool standard_input_only = std::all_of(command.files.begin(), command.files.end(),
                                               [](const std::string& name) { return name == "-"; });
  // A person at the terminal sees where a slip is; a file of readings needs telling.
  settings.show_place = !(standard_input_only && io::is_terminal(STDIN_FILENO));
  if (settings.check && !settings.seed_given) settings.check_plan.seed = drawn_seed();
  io::OpenedFiles opened = io::open_files(command.files);
  if (!opened.errors.empty()) {
    for (const std::string& error : opened.errors) diagnostics.write("ohmcalc: " + error + "\n");
    diagnostics.flush();
    return 1;
  }
  dialogue::Channels channels;
  // The person typing at a terminal still sees the prompts that a data format keeps off
  // standard output.
  io::Output prompts{stderr_sink, true};
  if (io::is_terminal(STDIN_FILENO)) channels.prompts = &prompts;

  std::optional<io::AppendFile> record_file;
  std::optional<io::FdSink> record_sink;
  std::optional<io::Output> record;
  if (!settings.record.empty()) {
    record_file.emplace(settings.record.c_str());
    if (record_file->fd() < 0) {
      diagnostics.write("ohmcalc: cannot open the record file '" + settings.record +
                        "': " + std::strerror(record_file->error()) + "\n");
      diagnostics.flush();
      return 1;
    }
    record_sink.emplace(record_file->fd());
    // Passing each row on at once puts it in the file when its cycle completes.
    record.emplace(*record_sink, true);
    channels.record = &*record;
    channels.record_header = record_file->empty();
    channels.record_name = settings.record;
  }

  if (standard_input_only && io::is_terminal(STDIN_FILENO) && io::is_terminal(STDOUT_FILENO)) {
    // A person at a terminal: edited lines, and multibyte characters edited as one.
    std::setlocale(LC_CTYPE, "");
    io::Terminal terminal;
    if (terminal.ready()) {
      settings.leave_hint = true;
      io::Output screen{terminal.output(), true};
      io::Output messages{terminal.errors(), false};
      io::Output prompts_on_screen{terminal.errors(), true};
      if (channels.prompts != nullptr) channels.prompts = &prompts_on_screen;
      io::Input in{terminal, screen};
      return dialogue::run(in, screen, messages, settings, channels);
    }
  }
  io::FileSource source{std::move(opened.files)};
  io::Input in{source, out};
  return dialogue::run(in, out, diagnostics, settings, channels);
}
