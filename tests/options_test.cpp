// The command line's bench options: what each sets, the last one winning, the uncertainties
// following the final steps, and the help naming each default.
#include "cli/options.hpp"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace {

using arithmetic::Instruments;

cli::Command parse(std::vector<const char*> args) {
  args.insert(args.begin(), "ohmcalc");
  return cli::parse(static_cast<int>(args.size()), args.data());
}

void expect_bench(const Instruments& actual, const Instruments& expected) {
  EXPECT_EQ(actual.Ustep, expected.Ustep);
  EXPECT_EQ(actual.Istep, expected.Istep);
  EXPECT_EQ(actual.Izero, expected.Izero);
  EXPECT_EQ(actual.u_voltage_reading, expected.u_voltage_reading);
  EXPECT_EQ(actual.u_current_reading, expected.u_current_reading);
  for (const double field : {actual.Izero, actual.u_voltage_reading, actual.u_current_reading}) {
    EXPECT_FALSE(field == 0 && std::signbit(field)) << "a -0 is stored as 0";
  }
}

TEST(Options, BenchOptionsSetTheInstruments) {
  struct Case {
    const char* note;
    std::vector<const char*> args;
    Instruments expected;
  };
  const std::array<Case, 14> cases{{
      {"no options: the default bench", {}, {1.5, 0.05, 6, 1.5, 0.05}},
      {"the worked example's bench",
       {"--ustep=0.5", "--istep=0.01", "--izero=0"},
       {0.5, 0.01, 0, 0.5, 0.01}},
      {"the value as a separate argument", {"--ustep", "0.5"}, {0.5, 0.05, 6, 0.5, 0.05}},
      {"an unambiguous abbreviation", {"--ist=0.02"}, {1.5, 0.02, 6, 1.5, 0.02}},
      {"the uncertainties given apart from the steps",
       {"--du=0.3", "--di=0.004"},
       {1.5, 0.05, 6, 0.3, 0.004}},
      {"--du before --ustep", {"--du=1", "--ustep=2"}, {2, 0.05, 6, 1, 0.05}},
      {"--du after --ustep", {"--ustep=2", "--du=1"}, {2, 0.05, 6, 1, 0.05}},
      {"--di before --istep", {"--di=0.01", "--istep=0.2"}, {1.5, 0.2, 6, 1.5, 0.01}},
      {"the last step wins, and the uncertainty follows it",
       {"--istep=0.1", "--istep=0.2", "--ustep=3", "--ustep=4"},
       {4, 0.2, 6, 4, 0.2}},
      {"the last uncertainty wins",
       {"--du=1", "--du=0.5", "--di=0", "--di=2"},
       {1.5, 0.05, 6, 0.5, 2}},
      {"a negative offset, exponent forms",
       {"--izero=-2.5", "--istep=2.5e-05"},
       {1.5, 2.5e-05, -2.5, 1.5, 2.5e-05}},
      {"a leading plus, as a typed reading may have",
       {"--izero=+2", "--ustep=+.5"},
       {0.5, 0.05, 2, 0.5, 0.05}},
      {"-0 is 0", {"--izero=-0", "--du=-0", "--di=-0.0e3"}, {1.5, 0.05, 0, 0, 0}},
      {"operands stay operands", {"--du=0", "-", "--izero=1"}, {1.5, 0.05, 1, 0, 0.05}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const cli::Command command = parse(c.args);
    EXPECT_EQ(command.action, cli::Command::Action::run) << command.error;
    expect_bench(command.settings.bench, c.expected);
  }
}

// The message names the option and quotes the value; the full table of bad values is run
// on the program itself in the end-to-end tests.
TEST(Options, BadBenchValueIsAUsageError) {
  const cli::Command command = parse({"--izero=1", "--ustep=abc", "--du=-1"});
  EXPECT_EQ(command.action, cli::Command::Action::usage_error);
  EXPECT_EQ(command.error, "invalid value 'abc' for --ustep: expected a number greater than 0");
  EXPECT_EQ(parse({"--ustep=abc", "--help"}).action, cli::Command::Action::help);
}

TEST(Options, CoverageSetsTheProbabilityAndSaysItWasGiven) {
  struct Case {
    const char* note;
    std::vector<const char*> args;
    double coverage;
    bool given;
  };
  const std::vector<Case> cases{
      {"without the option, 95 % and not given", {}, 95, false},
      {"given as the default: given all the same", {"--coverage=95"}, 95, true},
      {"a fraction of a percent", {"--coverage=68.27"}, 68.27, true},
      {"the last one wins", {"--coverage=90", "--coverage=99"}, 99, true},
      {"just below 100", {"--coverage=99.9999"}, 99.9999, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const cli::Command command = parse(c.args);
    EXPECT_EQ(command.action, cli::Command::Action::run) << command.error;
    EXPECT_EQ(command.settings.coverage, c.coverage);
    EXPECT_EQ(command.settings.coverage_given, c.given);
  }
  EXPECT_EQ(parse({"--coverage=100"}).error,
            "invalid value '100' for --coverage: expected a percentage above 0 and below 100");
}

std::string shortest(double x) {
  std::array<char, 32> text{};
  return {text.data(), std::to_chars(text.data(), text.data() + text.size(), x).ptr};
}

// Each bench option, and --coverage, has one help entry, which states the default the program uses.
TEST(Options, HelpGivesEachDefault) {
  const Instruments defaults{};
  const std::string help = cli::help_text();
  struct Entry {
    std::string option;
    std::string default_text;
  };
  const std::array<Entry, 6> entries{{
      {"--ustep=V", "(default " + shortest(defaults.Ustep) + ")"},
      {"--istep=A", "(default " + shortest(defaults.Istep) + ")"},
      {"--izero=N", "(default " + shortest(defaults.Izero) + ")"},
      {"--du=V", "(default one voltmeter step, the --ustep value)"},
      {"--di=A", "(default one ammeter step, the --istep value)"},
      {"--coverage=P", "(default " + shortest(arithmetic::default_coverage) + ")"},
  }};
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.option);
    const std::size_t at = help.find("      " + e.option + " ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(help.find("      " + e.option + " ", at + 1), std::string::npos);
    // The entry runs to the next option or the end of the option list.
    const std::string entry = help.substr(at, help.find("\n      --", at + 1) - at);
    EXPECT_NE(entry.find(e.default_text), std::string::npos) << entry;
  }
  // The uncertainties' defaults are the steps, as the help says.
  EXPECT_EQ(defaults.u_voltage_reading, defaults.Ustep);
  EXPECT_EQ(defaults.u_current_reading, defaults.Istep);
}

}  // namespace
