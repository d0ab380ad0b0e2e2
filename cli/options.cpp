// The option table, parsed with getopt_long. One option is one entry of `options`.
#include "cli/options.hpp"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>

namespace cli {
namespace {

using Action = Command::Action;

// Reads a whole option value as a finite number, in the syntax of std::from_chars
// (no locale, no leading '+' or white space); nothing for anything else.
[[maybe_unused]] std::optional<double> finite_number(std::string_view text) noexcept {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

struct Option {
  const char* name;
  char short_name;    // 0 for none
  const char* value;  // the value's name in the help, or nullptr for an option without one
  const char* help;   // what it does and its default; '\n' starts a continuation line
  // Applies the option to the command. Returns an error for a value it cannot take, in the
  // form "invalid value 'x' for --name: why", or nothing.
  std::optional<std::string> (*apply)(Command& command, const char* value);
};

constexpr std::array options{
    Option{"help", 'h', nullptr, "show this help and exit",
           [](Command& c, const char*) -> std::optional<std::string> {
             c.action = Action::help;
             return std::nullopt;
           }},
    Option{"version", 0, nullptr, "show the version and licence and exit",
           [](Command& c, const char*) -> std::optional<std::string> {
             if (c.action != Action::help) c.action = Action::version;
             return std::nullopt;
           }},
};

// getopt_long reports long options by the value `long_value + index` into `options`.
constexpr int long_value = 256;

[[nodiscard]] std::string option_name(int value) {
  if (value >= long_value)
    return std::string{"--"} + options.at(static_cast<std::size_t>(value - long_value)).name;
  for (const Option& o : options) {
    if (o.short_name == value) return std::string{"--"} + o.name;
  }
  return {};
}

// The message getopt_long would print for a malformed option, in the same words.
[[nodiscard]] std::string getopt_message(int result, int bad, std::string_view arg) {
  const bool long_form = arg.starts_with("--");
  if (result == ':') {
    if (long_form || bad >= long_value)
      return "option '" + option_name(bad) + "' requires an argument";
    return std::string{"option requires an argument -- '"} + static_cast<char>(bad) + "'";
  }
  if (bad != 0) {
    if (long_form || bad >= long_value) {
      return "option '" + option_name(bad) + "' doesn't allow an argument";
    }
    return std::string{"invalid option -- '"} + static_cast<char>(bad) + "'";
  }
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  std::string matches;
  int count = 0;
  for (const Option& o : options) {
    if (std::string_view{o.name}.starts_with(name)) {
      matches += std::string{" '--"} + o.name + "'";
      ++count;
    }
  }
  if (count > 1)
    return "option '--" + std::string{name} + "' is ambiguous; possibilities:" + matches;
  return "unrecognized option '" + std::string{arg} + "'";
}

}  // namespace

Command parse(int argc, const char* const* argv) {
  std::vector<option> table;
  std::string short_options = ":";  // ':' first: a missing value is told apart from the rest
  for (std::size_t n = 0; n < options.size(); ++n) {
    const Option& o = options.at(n);
    const int has_arg = o.value != nullptr ? required_argument : no_argument;
    const int value = o.short_name != 0 ? o.short_name : long_value + static_cast<int>(n);
    table.push_back({o.name, has_arg, nullptr, value});
    if (o.short_name != 0) {
      short_options += o.short_name;
      if (o.value != nullptr) short_options += ':';
    }
  }
  table.push_back({nullptr, 0, nullptr, 0});

  // getopt_long permutes its argument vector, so it gets a copy; its own messages are
  // off, so that --help can win over an error anywhere on the line.
  std::vector<char*> args;
  for (const std::string_view arg : std::span{argv, static_cast<std::size_t>(argc)}) {
    args.push_back(const_cast<char*>(arg.data()));
  }
  args.push_back(nullptr);
  opterr = 0;
  optind = 0;  // glibc: start afresh, as for a new command line

  Command command;
  std::optional<std::string> error;
  for (int result = 0; (result = getopt_long(argc, args.data(), short_options.c_str(), table.data(),
                                             nullptr)) != -1;) {
    if (result == '?' || result == ':') {
      if (!error)
        error = getopt_message(result, optopt, args.at(static_cast<std::size_t>(optind - 1)));
      continue;
    }
    std::size_t index = 0;
    if (result >= long_value) {
      index = static_cast<std::size_t>(result - long_value);
    } else {
      while (options.at(index).short_name != result) ++index;
    }
    std::optional<std::string> refused = options.at(index).apply(command, optarg);
    if (!error && refused) error = std::move(refused);
  }
  for (int n = optind; n < argc; ++n)
    command.files.emplace_back(args.at(static_cast<std::size_t>(n)));

  if (command.action == Action::run && error) {
    command.action = Action::usage_error;
    command.error = "ohmcalc: " + *error;
  }
  return command;
}

std::string help_text() {
  std::string text =
      "Usage: ohmcalc [OPTION]... [FILE]...\n"
      "Options:\n";
  for (const Option& o : options) {
    std::string left = o.short_name != 0 ? std::string{"  -"} + o.short_name + ", --" : "      --";
    left += o.name;
    if (o.value != nullptr) left += std::string{"="} + o.value;
    left.resize(std::max<std::size_t>(left.size() + 2, 24), ' ');
    std::string_view help = o.help;
    for (std::size_t end = 0; !help.empty(); help.remove_prefix(end)) {
      end = std::min(help.find('\n'), help.size());
      text += left;
      text += help.substr(0, end);
      text += '\n';
      left.assign(24, ' ');
      if (end < help.size()) ++end;
    }
  }
  return text;
}

std::string version_text() {
  return "ohmcalc " OHMCALC_VERSION
         "\n"
         "Copyright (c) the ohmcalc authors.\n"
         "MIT License: the file LICENSE, or the manual, gives its terms.\n";
}

}  // namespace cli
