// The option table, parsed with getopt_long. One option is one entry of `options`.
#include "cli/options.hpp"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "arithmetic/blocks.hpp"
#include "cli/data_sheet.hpp"
#include "formats/factory.hpp"

namespace cli {
namespace {

using Action = Command::Action;

// Reads a whole option value as a finite number, in the syntax of std::from_chars
// (no locale, no leading '+' or white space); nothing for anything else.
[[nodiscard]] std::optional<double> finite_number(std::string_view text) noexcept {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The values a numeric option takes, each with the words that say so in its message.
enum class Range { any, positive, non_negative, percent };

[[nodiscard]] constexpr std::string_view expected(Range range) noexcept {
  switch (range) {
    case Range::positive:
      return "expected a number greater than 0";
    case Range::non_negative:
      return "expected a number of 0 or more";
    case Range::percent:
      return "expected a percentage above 0 and below 100";
    case Range::any:
      break;
  }
  return "expected a finite number";
}

// The message for a value an option cannot take: "invalid value 'x' for --name: why".
[[nodiscard]] std::string invalid(const char* value, std::string_view option,
                                  std::string_view why) {
  return "invalid value '" + std::string{value} + "' for --" + std::string{option} + ": " +
         std::string{why};
}

// Sets `field` from the value of --name, or returns why the value is refused. The value is
// a finite number as finite_number() reads it, with an optional leading '+' as a typed
// reading may have. A -0 is stored as 0, so that it prints and behaves as the 0 it stands
// for.
[[nodiscard]] std::optional<std::string> set_number(double& field, std::string_view name,
                                                    const char* text, Range range) {
  std::string_view number{text};
  if (number.starts_with('+') && !number.substr(1).starts_with('-')) number.remove_prefix(1);
  const std::optional<double> value = finite_number(number);
  const bool in_range =
      value && (range == Range::percent ? *value > 0 && *value < 100
                                        : range == Range::any || *value > 0 ||
                                              (range == Range::non_negative && *value == 0));
  if (!in_range) {
    return invalid(text, name, expected(range));
  }
  field = *value + 0.0;
  return std::nullopt;
}

// Sets the standard uncertainty `field` from the value of --name, 0 or more, as
// set_number() reads it.
[[nodiscard]] std::optional<std::string> set_uncertainty(std::optional<double>& field,
                                                         std::string_view name, const char* text) {
  double u = 0;
  std::optional<std::string> error = set_number(u, name, text, Range::non_negative);
  if (!error) field = u;
  return error;
}

// Sets the standard uncertainty of a gain from the value of --name: a fraction from 0 to
// below 1, or a percentage below 100 %, as fraction() reads it.
[[nodiscard]] std::optional<std::string> set_gain(std::optional<double>& field,
                                                  std::string_view name, const char* text) {
  const std::optional<double> g = fraction(text, false);
  if (!g || *g < 0 || *g >= 1) {
    return invalid(text, name, "expected a fraction from 0 to below 1, or a percentage below 100%");
  }
  field = *g + 0.0;
  return std::nullopt;
}

// Sets a meter's data sheet from the value of --name, as read_data_sheet() reads it.
[[nodiscard]] std::optional<std::string> set_sheet(arithmetic::Meter& meter, std::string_view name,
                                                   const char* text) {
  SheetReading reading = read_data_sheet(text);
  if (!reading.error.empty()) return invalid(text, name, reading.error);
  meter.sheet = reading.sheet;
  return std::nullopt;
}

// An uncertainty not given on the command line is one step of its instrument: the final
// step, wherever --ustep or --istep stood; or, where the meter's data sheet is given,
// the sheet takes the place of that error.
void uncertainties_follow_steps(Command& command) noexcept {
  arithmetic::Instruments& bench = command.settings.bench;
  if (!command.du_given) bench.u_voltage_reading = bench.Ustep;
  if (!command.di_given) bench.u_current_reading = bench.Istep;
  bench.voltmeter.own_error = command.du_given || !bench.voltmeter.sheet;
  bench.ammeter.own_error = command.di_given || !bench.ammeter.sheet;
}

// Reads a whole option value as an unsigned decimal integer of 64 bits: digits only.
std::optional<std::uint64_t> whole_number(std::string_view text) noexcept {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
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
    Option{"ustep", 0, "V", "volts per voltmeter scale step, above 0 (default 1.5)",
           [](Command& c, const char* v) {
             return set_number(c.settings.bench.Ustep, "ustep", v, Range::positive);
           }},
    Option{"istep", 0, "A", "amperes per ammeter scale step, above 0 (default 0.05)",
           [](Command& c, const char* v) {
             return set_number(c.settings.bench.Istep, "istep", v, Range::positive);
           }},
    Option{"izero", 0, "N",
           "scale steps added to a typed current reading before\n"
           "it is scaled, of any sign (default 6)",
           [](Command& c, const char* v) {
             return set_number(c.settings.bench.Izero, "izero", v, Range::any);
           }},
    Option{"du", 0, "V",
           "standard uncertainty of every voltage in volts, 0 or\n"
           "more (default one voltmeter step, the --ustep value)",
           [](Command& c, const char* v) {
             c.du_given = true;
             return set_number(c.settings.bench.u_voltage_reading, "du", v, Range::non_negative);
           }},
    Option{"di", 0, "A",
           "standard uncertainty of every current in amperes, 0\n"
           "or more (default one ammeter step, the --istep value)",
           [](Command& c, const char* v) {
             c.di_given = true;
             return set_number(c.settings.bench.u_current_reading, "di", v, Range::non_negative);
           }},
    Option{"du-shared", 0, "V", "voltmeter offset common to U' and U'': its u in V",
           [](Command& c, const char* v) {
             return set_uncertainty(c.settings.bench.voltmeter.u_offset, "du-shared", v);
           }},
    Option{"di-shared", 0, "A", "ammeter offset common to I' and I'': its u in A",
           [](Command& c, const char* v) {
             return set_uncertainty(c.settings.bench.ammeter.u_offset, "di-shared", v);
           }},
    Option{"du-gain", 0, "F", "voltmeter gain error's u, a fraction or N% (< 100%)",
           [](Command& c, const char* v) {
             return set_gain(c.settings.bench.voltmeter.u_gain, "du-gain", v);
           }},
    Option{"di-gain", 0, "F", "ammeter gain error's u, a fraction or N% (< 100%)",
           [](Command& c, const char* v) {
             return set_gain(c.settings.bench.ammeter.u_gain, "di-gain", v);
           }},
    Option{"voltmeter", 0, "SPEC", "voltmeter data sheet, e.g. class=1.5,range=150",
           [](Command& c, const char* v) {
             return set_sheet(c.settings.bench.voltmeter, "voltmeter", v);
           }},
    Option{"ammeter", 0, "SPEC", "ammeter data sheet, e.g. reading=1%,digits=2,...",
           [](Command& c, const char* v) {
             return set_sheet(c.settings.bench.ammeter, "ammeter", v);
           }},
    Option{"format", 0, "NAME",
           "how results are written: classic (the default);\n"
           "rounded (values rounded to their uncertainty, units);\n"
           "csv; json (JSON Lines). csv and json write no prompts\n"
           "to standard output; rounded writes them only when\n"
           "standard input is a terminal",
           [](Command& c, const char* value) -> std::optional<std::string> {
             const std::optional<formats::Kind> kind = formats::kind_named(value);
             if (!kind) {
               return invalid(value, "format",
                              "expected one of " + std::string{formats::kind_names});
             }
             c.settings.format = *kind;
             return std::nullopt;
           }},
    Option{"record", 0, "FILE",
           "also append each cycle to FILE as a csv row, written\n"
           "when the cycle completes (the header if FILE is new)",
           [](Command& c, const char* value) -> std::optional<std::string> {
             if (*value == '\0') return invalid(value, "record", "no file name");
             c.settings.record = value;
             return std::nullopt;
           }},
    Option{"summary", 0, nullptr,
           "after the run, summarise each derived quantity: the\n"
           "result to report, mean with Type A and Type B\n"
           "uncertainty and coverage interval; then the\n"
           "consistency check, weighted mean, chi2, Birge ratio,\n"
           "p-value (not csv)",
           [](Command& c, const char*) -> std::optional<std::string> {
             c.settings.summary = true;
             return std::nullopt;
           }},
    Option{"coverage", 0, "P",
           "coverage probability in percent of the summary's\n"
           "interval, above 0 and below 100 (default 95); with\n"
           "--format=rounded and no --summary, each cycle also\n"
           "gets its expanded uncertainties",
           [](Command& c, const char* v) {
             c.settings.coverage_given = true;
             return set_number(c.settings.coverage, "coverage", v, Range::percent);
           }},
    Option{"budget", 0, nullptr,
           "after each report, give each derived quantity's\n"
           "uncertainty budget: what each error source adds",
           [](Command& c, const char*) -> std::optional<std::string> {
             c.settings.budget = true;
             return std::nullopt;
           }},
    Option{"strict", 0, nullptr,
           "end the run at the first refused reading, with exit\n"
           "status 1 (default: report it, skip the rest of its\n"
           "line and ask again, or drop the cycle begun on that\n"
           "line)",
           [](Command& c, const char*) -> std::optional<std::string> {
             c.settings.strict = true;
             return std::nullopt;
           }},
    Option{"check", 0, nullptr,
           "after each report, check the first-order intervals\n"
           "by Monte Carlo and give each quantity a verdict",
           [](Command& c, const char*) -> std::optional<std::string> {
             c.settings.check = true;
             return std::nullopt;
           }},
    Option{"distribution", 0, "NAME",
           "how the readings vary in the check: normal\n"
           "(the default) or uniform, with the same sd",
           [](Command& c, const char* value) -> std::optional<std::string> {
             const std::string_view name{value};
             if (name == "normal") {
               c.settings.check_plan.distribution = arithmetic::Distribution::normal;
             } else if (name == "uniform") {
               c.settings.check_plan.distribution = arithmetic::Distribution::uniform;
             } else {
               return invalid(value, "distribution", "expected 'normal' or 'uniform'");
             }
             return std::nullopt;
           }},
    Option{"max-trials", 0, "N",
           "at most N trials per check, 1 or more, counted after\n"
           "each block of 10000 (default 10000000)",
           [](Command& c, const char* value) -> std::optional<std::string> {
             const std::optional<std::uint64_t> n = whole_number(value);
             if (!n || *n == 0) {
               return invalid(value, "max-trials", "expected a whole number from 1");
             }
             c.settings.check_plan.max_trials = *n;
             return std::nullopt;
           }},
    Option{"seed", 0, "N",
           "seed of the check's random numbers, 0 to 2^64 - 1;\n"
           "without it one is drawn and printed",
           [](Command& c, const char* value) -> std::optional<std::string> {
             const std::optional<std::uint64_t> n = whole_number(value);
             if (!n) return invalid(value, "seed", "expected a whole number from 0 to 2^64 - 1");
             c.settings.check_plan.seed = *n;
             c.settings.seed_given = true;
             return std::nullopt;
           }},
    Option{"threads", 0, "N",
           "threads of the check, 1 to 1024 (default the number\n"
           "of cores the process may use)",
           [](Command& c, const char* value) -> std::optional<std::string> {
             const std::optional<std::uint64_t> n = whole_number(value);
             if (!n || *n == 0 || *n > arithmetic::max_threads) {
               return invalid(value, "threads", "expected a whole number from 1 to 1024");
             }
             c.settings.threads = static_cast<unsigned>(*n);
             return std::nullopt;
           }},
};

// The help and the message of --threads say 1024.
static_assert(arithmetic::max_threads == 1024);

// getopt_long reports long options by the value `long_value + index` into `options`.
constexpr int long_value = 256;

[[nodiscard]] std::string option_name(int value) {
  if (value >= long_value) {
    return std::string{"--"} + options.at(static_cast<std::size_t>(value - long_value)).name;
  }
  for (const Option& o : options) {
    if (o.short_name == value) return std::string{"--"} + o.name;
  }
  return {};
}

// The message getopt_long would print for a malformed option, in the same words. `result`
// and `bad` are what getopt_long returned and left in optopt; `arg` is the argument it was
// scanning, as scanned_argument() tells it.
[[nodiscard]] std::string getopt_message(int result, int bad, std::string_view arg) {
  const bool long_form = arg.starts_with("--");
  if (result == ':') {
    if (long_form) return "option '" + option_name(bad) + "' requires an argument";
    return std::string{"option requires an argument -- '"} + static_cast<char>(bad) + "'";
  }
  if (bad != 0) {
    if (long_form) return "option '" + option_name(bad) + "' doesn't allow an argument";
    return std::string{"invalid option -- '"} + static_cast<char>(bad) + "'";
  }
  // An unknown or ambiguous long option: getopt_long quotes it whole, value and all, and
  // matches the name before any '='.
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  std::string matches;
  int count = 0;
  for (const Option& o : options) {
    if (std::string_view{o.name}.starts_with(name)) {
      matches += std::string{" '--"} + o.name + "'";
      ++count;
    }
  }
  if (count > 1) {
    return "option '" + std::string{arg} + "' is ambiguous; possibilities:" + matches;
  }
  return "unrecognized option '" + std::string{arg} + "'";
}

// The argument that getopt_long took its last option from, which it does not tell: after a
// long option or the last letter of a cluster ("-xq") it has moved optind past that
// argument, but inside a cluster optind still points at it. The call began at `before`, the
// optind before it, and took the first argument from there on that is not an operand ("-" or
// anything not beginning with '-'): inside a cluster that is the cluster itself, and
// otherwise getopt_long skipped the operands before it (moving them behind the options only
// on a later call, and only those before `before`).
[[nodiscard]] std::string_view scanned_argument(std::span<char* const> args, int before) {
  const auto is_operand = [](std::string_view arg) {
    return !arg.starts_with('-') || arg.size() == 1;
  };
  auto at = static_cast<std::size_t>(std::max(before, 1));  // optind 0 starts afresh at 1
  while (at < args.size() && is_operand(args[at])) ++at;
  return at < args.size() ? args[at] : "";
}

[[nodiscard]] std::optional<std::string> first(std::optional<std::string> error,
                                               std::optional<std::string> later) {
  return error ? std::move(error) : std::move(later);
}

// An error for options that each make sense but not together, or nothing.
[[nodiscard]] std::optional<std::string> conflict(const dialogue::Settings& settings) {
  if (settings.summary && settings.format == formats::Kind::csv) {
    return "--summary does not go with --format=csv, whose output is one table; "
           "--format=json gives the rows and the summary";
  }
  return std::nullopt;
}

// `options` in getopt_long's form: the long options, ended by an empty entry, and the
// short ones.
struct GetoptTable {
  std::vector<option> long_options;
  std::string short_options = ":";  // ':' first: a missing value is told apart from the rest
};

[[nodiscard]] GetoptTable getopt_table() {
  GetoptTable table;
  for (std::size_t n = 0; n < options.size(); ++n) {
    const Option& o = options.at(n);
    const int has_arg = o.value != nullptr ? required_argument : no_argument;
    const int value = o.short_name != 0 ? o.short_name : long_value + static_cast<int>(n);
    table.long_options.push_back({o.name, has_arg, nullptr, value});
    if (o.short_name != 0) {
      table.short_options += o.short_name;
      if (o.value != nullptr) table.short_options += ':';
    }
  }
  table.long_options.push_back({nullptr, 0, nullptr, 0});
  return table;
}

// The entry of `options` that getopt_long reported as `result`.
[[nodiscard]] const Option& reported_option(int result) {
  if (result >= long_value) return options.at(static_cast<std::size_t>(result - long_value));
  return *std::find_if(options.begin(), options.end(),
                       [result](const Option& o) { return o.short_name == result; });
}

}  // namespace

Command parse(int argc, const char* const* argv) {
  const GetoptTable table = getopt_table();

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
  command.settings.threads = std::min(arithmetic::usable_cores(), arithmetic::max_threads);
  std::optional<std::string> error;
  const std::span<char* const> arguments = std::span{args}.first(static_cast<std::size_t>(argc));
  for (int before = optind, result = 0;
       (result = getopt_long(argc, args.data(), table.short_options.c_str(),
                             table.long_options.data(), nullptr)) != -1;
       before = optind) {
    std::optional<std::string> refused;
    if (result == '?' || result == ':') {
      refused = getopt_message(result, optopt, scanned_argument(arguments, before));
    } else {
      refused = reported_option(result).apply(command, optarg);
    }
    if (!error) error = std::move(refused);
  }
  uncertainties_follow_steps(command);
  for (int n = optind; n < argc; ++n) {
    command.files.emplace_back(args.at(static_cast<std::size_t>(n)));
  }

  error = first(std::move(error), conflict(command.settings));
  if (command.action == Action::run && error) {
    command.action = Action::usage_error;
    command.error = *error;
  }
  return command;
}

std::string help_text() {
  std::string text =
      "Usage: ohmcalc [OPTION]... [FILE]...\n"
      "Compute a resistance measured with a voltmeter and an ammeter in two settings\n"
      "of the circuit, k=1 and k=2, with the uncertainty of every value.\n"
      "\n"
      "Each cycle asks for four scale readings, one number at each prompt (shown here\n"
      "with the default scales):\n"
      "  (k=1)  U'/1.5=       voltmeter at k=1\n"
      "  (k=1)  I'/0.05 -6=   ammeter at k=1\n"
      "  (k=2) U''/1.5=       voltmeter at k=2\n"
      "  (k=2) I''/0.05 -6=   ammeter at k=2\n"
      "and prints the four readings and dI/I, dU/U, R, 1/R, ra and rv, each with its\n"
      "uncertainty. The run ends at a negative reading or at the end of the input\n"
      "(Ctrl-D at a terminal). Readings come from the FILEs in turn, as one stream;\n"
      "with no FILE, or where FILE is -, from standard input.\n"
      "\n"
      "Options:\n";
  for (const Option& o : options) {
    std::string left = o.short_name != 0 ? std::string{"  -"} + o.short_name + ", --" : "      --";
    left += o.name;
    if (o.value != nullptr) left += std::string{"="} + o.value;
    // A name too long for its column stands on a line of its own, its help below it.
    if (left.size() + 2 > 24) {
      text += left + '\n';
      left.clear();
    }
    left.resize(24, ' ');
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
  text +=
      "\n"
      "The instruments are read in scale steps. A voltage typed as n is ustep*n volts;\n"
      "a current typed as n is istep*(n + izero) amperes: izero is the number of steps\n"
      "below the mark from which the ammeter reading is counted. --du and --di are the\n"
      "standard uncertainties of one reading, an error of its own. One step, the\n"
      "default, is a cautious bound. --du-shared and --di-shared add an offset that\n"
      "both readings of a meter share, --du-gain and --di-gain a shared relative\n"
      "error: a voltmeter offset cancels in ra = (U''-U')/I', a gain in dU/U and dI/I.\n"
      "\n"
      "A SPEC is a meter's data sheet, key=value terms separated by commas:\n"
      "  class=C,range=M        accuracy class C on range M: a bound of C/100*M\n"
      "  reading=P%             a bound of P % of the reading\n"
      "  digits=N,resolution=R  a bound of N counts of the last digit, R\n"
      "  range=M,fullscale=P%   a bound of P % of the range\n"
      "  resolution=R           each reading rounded to R: R/(2*sqrt(3)) of its own\n"
      "  independent            the terms each reading's own, not shared\n"
      "A bound a is a standard uncertainty of a/sqrt(3), shared by both readings of the\n"
      "meter. A SPEC replaces the meter's default of one step; --du and --di still add\n"
      "theirs.\n"
      "\n"
      "Each uncertainty is first-order propagation over these independent error\n"
      "sources: u(q)^2 is the sum over sources of (c*u)^2, c being the sensitivity of q\n"
      "to the source (--budget shows each term).\n"
      "\n"
      "Exit status: 0 for a normal end, 1 when a FILE cannot be opened or reading or\n"
      "writing fails or --strict met a refused reading, 2 for a usage error. Input\n"
      "that is not typed at a terminal also gives 1 when readings were refused or\n"
      "cycles dropped (by a slip on the line where the cycle began, or by the end of\n"
      "the input inside it); a last line on standard error counts them.\n"
      "\n"
      "Example: ohmcalc readings.txt > results.txt\n";
  return text;
}

std::string version_text() {
  return "ohmcalc " OHMCALC_VERSION
         "\n"
         "Copyright (c) the ohmcalc authors.\n"
         "MIT License: the file LICENSE, or the manual ohmcalc(1), gives its terms.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace cli
