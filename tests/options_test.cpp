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

using arithmetic::DataSheet;
using arithmetic::Meter;

void expect_sheet(const DataSheet& actual, const DataSheet& expected) {
  EXPECT_EQ(actual.class_index, expected.class_index);
  EXPECT_EQ(actual.range, expected.range);
  EXPECT_EQ(actual.of_range, expected.of_range);
  EXPECT_EQ(actual.of_reading, expected.of_reading);
  EXPECT_EQ(actual.digits, expected.digits);
  EXPECT_EQ(actual.resolution, expected.resolution);
  EXPECT_EQ(actual.independent, expected.independent);
}

void expect_meter(const Meter& actual, const Meter& expected) {
  EXPECT_EQ(actual.own_error, expected.own_error);
  EXPECT_EQ(actual.u_offset, expected.u_offset);
  EXPECT_EQ(actual.u_gain, expected.u_gain);
  ASSERT_EQ(actual.sheet.has_value(), expected.sheet.has_value());
  if (actual.sheet) expect_sheet(*actual.sheet, *expected.sheet);
}

// What the meter options set: percentages are hundredths, a data sheet replaces the
// readings' own errors unless --du or --di is given, wherever it stands, and the last of
// an option wins.
TEST(Options, MeterOptionsSetTheMeters) {
  struct Case {
    const char* note;
    std::vector<const char*> args;
    Meter voltmeter, ammeter;
  };
  const std::vector<Case> cases{
      {"no options: the readings' own errors only", {}, {}, {}},
      {"offsets and gains, a fraction and a percentage",
       {"--du-shared=1.3", "--di-shared=+0.01", "--du-gain=0.003", "--di-gain=0.5%"},
       {.u_offset = 1.3, .u_gain = 0.003},
       {.u_offset = 0.01, .u_gain = 0.005}},
      {"zero is an uncertainty too",
       {"--du-shared=0", "--di-gain=0%"},
       {.u_offset = 0},
       {.u_gain = 0}},
      {"a class on a range replaces the voltmeter's own errors",
       {"--voltmeter=class=1.5,range=150"},
       {.own_error = false, .sheet = DataSheet{.class_index = 1.5, .range = 150}},
       {}},
      {"a digital meter, the keys in any order",
       {"--ammeter=resolution=0.001,digits=2,reading=0.5%"},
       {},
       {.own_error = false,
        .sheet = DataSheet{.of_reading = 0.005, .digits = 2, .resolution = 0.001}}},
      {"full scale, independent",
       {"--voltmeter=independent,range=20,fullscale=0.1%"},
       {.own_error = false,
        .sheet = DataSheet{.range = 20, .of_range = 0.001, .independent = true}},
       {}},
      {"--du after the sheet keeps the own errors",
       {"--voltmeter=resolution=0.5", "--du=0.2"},
       {.sheet = DataSheet{.resolution = 0.5}},
       {}},
      {"--di before the sheet keeps them too",
       {"--di=0.01", "--ammeter=class=1,range=2"},
       {},
       {.sheet = DataSheet{.class_index = 1, .range = 2}}},
      {"the last sheet wins, whole",
       {"--ammeter=class=1,range=2", "--ammeter=resolution=0.01"},
       {},
       {.own_error = false, .sheet = DataSheet{.resolution = 0.01}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const cli::Command command = parse(c.args);
    ASSERT_EQ(command.action, cli::Command::Action::run) << command.error;
    {
      SCOPED_TRACE("voltmeter");
      expect_meter(command.settings.bench.voltmeter, c.voltmeter);
    }
    {
      SCOPED_TRACE("ammeter");
      expect_meter(command.settings.bench.ammeter, c.ammeter);
    }
  }
}

// A bad meter value is a usage error whose message quotes the value, names the option and,
// in a data sheet, the key.
TEST(Options, BadMeterValuesAreUsageErrors) {
  struct Bad {
    const char* why;
    const char* arg;
    std::string message;  // after "invalid value '...' for --option: "
  };
  const std::string gain = "expected a fraction from 0 to below 1, or a percentage below 100%";
  const std::string number = "expected a number greater than 0";
  const std::vector<Bad> cases{
      {"a negative offset", "--du-shared=-1", "expected a number of 0 or more"},
      {"a word", "--di-shared=x", "expected a number of 0 or more"},
      {"a gain of 100 %", "--du-gain=100%", gain},
      {"a gain of 1", "--di-gain=1", gain},
      {"a negative gain", "--du-gain=-0.1%", gain},
      {"a gain of two percent signs", "--du-gain=1%%", gain},
      {"a bare percent sign", "--du-gain=%", gain},
      {"an unknown key", "--voltmeter=accuracy=1",
       "unknown key 'accuracy': expected class, range, fullscale, reading, digits, resolution "
       "or independent"},
      {"a key given twice", "--voltmeter=class=1,range=10,class=2", "key 'class' given twice"},
      {"class without range", "--voltmeter=class=1.5", "key 'class' needs 'range'"},
      {"fullscale without range", "--ammeter=fullscale=0.1%", "key 'fullscale' needs 'range'"},
      {"range alone", "--ammeter=range=2", "key 'range' needs 'class' or 'fullscale'"},
      {"digits without resolution", "--ammeter=reading=1%,digits=2",
       "key 'digits' needs 'resolution'"},
      {"a zero class", "--voltmeter=class=0,range=10", "key 'class': " + number},
      {"a negative range", "--voltmeter=class=1,range=-10", "key 'range': " + number},
      {"an infinite range", "--voltmeter=class=1,range=inf", "key 'range': " + number},
      {"a NaN resolution", "--voltmeter=resolution=nan", "key 'resolution': " + number},
      {"zero digits", "--voltmeter=digits=0,resolution=0.01", "key 'digits': " + number},
      {"a percentage where a number goes", "--voltmeter=class=1.5%,range=10",
       "key 'class': " + number},
      {"a reading of 100 %", "--ammeter=reading=100%",
       "key 'reading': expected a percentage greater than 0 and below 100, such as 0.5%"},
      {"a reading without its percent sign", "--ammeter=reading=0.5",
       "key 'reading': expected a percentage greater than 0 and below 100, such as 0.5%"},
      {"a zero full scale", "--ammeter=range=1,fullscale=0%",
       "key 'fullscale': expected a percentage greater than 0, such as 0.1%"},
      {"a key without its value", "--voltmeter=resolution",
       "key 'resolution' needs a value: resolution=..."},
      {"an empty value", "--voltmeter=resolution=", "key 'resolution': " + number},
      {"a value for independent", "--voltmeter=independent=yes,resolution=1",
       "key 'independent' takes no value"},
      {"independent alone", "--voltmeter=independent",
       "no error term: expected one of class, fullscale, reading, digits or resolution"},
      {"an empty sheet",
       "--voltmeter=", "an empty entry: expected key=value entries separated by commas"},
      {"a trailing comma", "--voltmeter=resolution=1,",
       "an empty entry: expected key=value entries separated by commas"},
      {"a blank after a comma", "--voltmeter=class=1, range=10",
       "unknown key ' range': expected class, range, fullscale, reading, digits, resolution or "
       "independent"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string arg{c.arg};
    const std::size_t equals = arg.find('=');
    const cli::Command command = parse({c.arg});
    EXPECT_EQ(command.action, cli::Command::Action::usage_error);
    EXPECT_EQ(command.error, "invalid value '" + arg.substr(equals + 1) + "' for " +
                                 arg.substr(0, equals) + ": " + c.message);
  }
}

std::string shortest(double x) {
  std::array<char, 32> text{};
  return {text.data(), std::to_chars(text.data(), text.data() + text.size(), x).ptr};
}

// Each bench option has one help entry, which states the default the program uses.
TEST(Options, HelpGivesEachDefault) {
  const Instruments defaults{};
  const std::string help = cli::help_text();
  struct Entry {
    std::string option;
    std::string default_text;
  };
  const std::array<Entry, 5> entries{{
      {"--ustep=V", "(default " + shortest(defaults.Ustep) + ")"},
      {"--istep=A", "(default " + shortest(defaults.Istep) + ")"},
      {"--izero=N", "(default " + shortest(defaults.Izero) + ")"},
      {"--du=V", "(default one voltmeter step, the --ustep value)"},
      {"--di=A", "(default one ammeter step, the --istep value)"},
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
