// ohmcalc: the command line, then the measurement dialogue on the standard streams.
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string>

#include "cli/options.hpp"
#include "dialogue/dialogue.hpp"
#include "io/console.hpp"

int main(int argc, char** argv) {
  // A reader that goes away must give a write error, reported and exit status 1, not a
  // silent death by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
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
  const dialogue::Settings& settings = command.settings;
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

  io::FdSource stdin_source{STDIN_FILENO};
  io::Input in{stdin_source, out};
  return dialogue::run(in, out, diagnostics, settings, channels);
}
