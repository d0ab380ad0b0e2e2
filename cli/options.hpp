// The command line: its options, their help, and the settings they make.
#pragma once

#include <string>
#include <vector>

#include "dialogue/settings.hpp"

namespace cli {

// What the command line asks for.
struct Command {
  enum class Action {
    run,          // run the dialogue with `settings` on `files`
    help,         // print the usage text
    version,      // print the version
    usage_error,  // print `error` and the hint to try --help
  };
  Action action = Action::run;
  dialogue::Settings settings{};
  std::vector<std::string> files;  // FILE operands in order; "-" is standard input
  std::string error;               // what is wrong in a usage error, without "ohmcalc: "
  // Whether --du and --di were given; an uncertainty not given is its instrument's final
  // step, wherever --ustep or --istep stands on the line.
  bool du_given = false;
  bool di_given = false;
};

// Parses argv with getopt_long (GNU syntax: --name=value and --name value, unambiguous
// abbreviations, "--" ending the options, options and operands in any order). --help wins
// over anything else on the line, then --version, then the first usage error.
[[nodiscard]] Command parse(int argc, const char* const* argv);

// The text of --help: what ohmcalc does, every option with its default, the exit statuses.
[[nodiscard]] std::string help_text();

// The text of --version: the version, copyright and licence.
[[nodiscard]] std::string version_text();

}  // namespace cli
