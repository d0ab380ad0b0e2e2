// ohmcalc: the measurement dialogue on the standard streams.
#include <unistd.h>

#include <csignal>

#include "dialogue/console.hpp"
#include "dialogue/dialogue.hpp"

int main() {
  // A reader that goes away must give a write error, reported and exit status 1, not a
  // silent death by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  dialogue::FdSource stdin_source{STDIN_FILENO};
  dialogue::FdSink stdout_sink{STDOUT_FILENO};
  dialogue::FdSink stderr_sink{STDERR_FILENO};
  dialogue::Output out{stdout_sink, dialogue::is_terminal(STDOUT_FILENO)};
  dialogue::Output diagnostics{stderr_sink, false};
  dialogue::Input in{stdin_source, out};
  return dialogue::run(in, out, diagnostics);
}
