// ohmcalc: the command line, then the run on the standard streams (cli::run), with line
// editing when a person types at a terminal.
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <optional>

#include "cli/options.hpp"
#include "cli/run.hpp"
#include "dialogue/dialogue.hpp"
#include "io/console.hpp"
#include "io/terminal.hpp"

namespace {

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
  io::FdSource stdin_source{STDIN_FILENO};
  io::FdSink stdout_sink{STDOUT_FILENO};
  io::FdSink stderr_sink{STDERR_FILENO};
  const cli::Environment environment{.in = stdin_source,
                                     .out = stdout_sink,
                                     .err = stderr_sink,
                                     .in_is_terminal = io::is_terminal(STDIN_FILENO),
                                     .out_is_terminal = io::is_terminal(STDOUT_FILENO),
                                     .at_terminal = run_at_terminal};
  return cli::run(cli::parse(argc, argv), environment);
}
