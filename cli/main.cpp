// ohmcalc: the command line, then the measurement dialogue on the standard streams.
#include <unistd.h>

#include <csignal>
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
  io::FdSource stdin_source{STDIN_FILENO};
  io::Input in{stdin_source, out};
  return dialogue::run(in, out, diagnostics, command.settings);
}
