// The command line's bench options: what each sets, the last one winning, the uncertainties
// following the final steps, and the help naming each default; the check's threads.
#include "cli/options.hpp"

#include <sched.h>

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support.hpp"

namespace {

using arithmetic::Instruments;

// Puts a program name at index 0, since getopt-style parsing starts reading options at index 1,
// and passes the count with that name included. The list is taken by value, so the insertion never
// touches the caller's table. It holds bare pointers: the strings behind them must live at least
// until the call returns.
cli::Command parse(std::vector<const char*> args) {
  args.insert(args.begin(), "ohmcalc");
  return cli::parse(static_cast<int>(args.size()), args.data());
}

// Compares the five scalar bench fields; the two meters are left to expect_meter. The comparison
// is exact on purpose: the parser has to turn the text 2.5e-05 into the very double the compiler
// makes of the same literal, so a conversion off in the last bit fails here.
void expect_bench(const Instruments& actual, const Instruments& expected) {
  EXPECT_EQ(actual.Ustep, expected.Ustep);
  EXPECT_EQ(actual.Istep, expected.Istep);
  EXPECT_EQ(actual.Izero, expected.Izero);
  EXPECT_EQ(actual.u_voltage_reading, expected.u_voltage_reading);
  EXPECT_EQ(actual.u_current_reading, expected.u_current_reading);
  // EXPECT_EQ holds -0 and 0 to be equal, so the comparisons above would let a -0 through; signbit
  // tells the two apart. The steps are not in this list because zero is no valid step: --ustep,
  // for one, demands a number greater than 0.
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
  // The expected values stand in the order Ustep, Istep, Izero, then the voltage and current
  // reading uncertainties. An uncertainty that was not given copies its step after the whole line
  // is read: --ustep=3 --ustep=4 ends with 4 in both places, while --ustep=2 with --du=1 gives 2
  // and 1 in either order. The array size must match the entries: a larger number compiles and
  // adds empty cases.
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
    // The streamed error text shows, when a case is refused unexpectedly, which option the parser
    // objected to.
    EXPECT_EQ(command.action, cli::Command::Action::run) << command.error;
    expect_bench(command.settings.bench, c.expected);
  }
}

// The message names the option and quotes the value; the full table of bad values is run
// on the program itself in the end-to-end tests.
TEST(Options, BadBenchValueIsAUsageError) {
  // The bad value stands between a good option before it and --du=-1 after it; the message
  // expected is the one for --ustep, so what follows must not overwrite it.
  const cli::Command command = parse({"--izero=1", "--ustep=abc", "--du=-1"});
  EXPECT_EQ(command.action, cli::Command::Action::usage_error);
  EXPECT_EQ(command.error, "invalid value 'abc' for --ustep: expected a number greater than 0");
  // The help request comes after the bad value and still wins, so the parser may not return at the
  // first error: it has to remember it and read on to the end of the line.
  EXPECT_EQ(parse({"--ustep=abc", "--help"}).action, cli::Command::Action::help);
}

// A malformed option gets the message getopt_long itself prints with opterr set (glibc's
// words, read off its output for each of these command lines), though ohmcalc prints its
// own, after the whole line has been read, so that --help can win.
TEST(Options, MalformedOptionsGetGetoptsOwnMessage) {
  struct Case {
    const char* note;
    std::vector<const char*> args;
    const char* error;
  };
  // The cluster cases exist because getopt moves optind past a cluster only after its last letter.
  // While the x of -xq is being told, optind still points at the cluster, and the argument before
  // optind is --summary; for -x alone it has already moved on. Code that takes the argument before
  // optind for the culprit would pass the first case and fail the second. The two --d messages
  // list the matching long options in the order of the option table, so a new option beginning
  // with d changes both.
  const std::array<Case, 15> cases{{
      {"an unknown short option alone", {"-x", "--strict"}, "invalid option -- 'x'"},
      {"an unknown letter that begins a cluster after a long option: the cluster is the "
       "argument scanned, not the long option before it",
       {"--summary", "-xq"},
       "invalid option -- 'x'"},
      {"likewise after a long option with a value; the first unknown letter is told, not "
       "the one after it",
       {"--du=1", "-x5"},
       "invalid option -- 'x'"},
      {"after a long option whose value is the next argument",
       {"--ustep", "1", "-xq"},
       "invalid option -- 'x'"},
      {"operands skipped before the cluster",
       {"first", "--summary", "-", "-yz"},
       "invalid option -- 'y'"},
      {"':' is no option though the option letters begin with it",
       {"--strict", "-:"},
       "invalid option -- ':'"},
      {"a value for a long option after an operand",
       {"first", "--version=1"},
       "option '--version' doesn't allow an argument"},
      {"a value for --help, whose short letter is a valid option: still the long form",
       {"--he=2"},
       "option '--help' doesn't allow an argument"},
      {"a missing value", {"--ustep"}, "option '--ustep' requires an argument"},
      {"a missing value of an abbreviation is told by the full name",
       {"first", "--rec"},
       "option '--record' requires an argument"},
      {"an ambiguous abbreviation",
       {"--d"},
       "option '--d' is ambiguous; possibilities: '--du' '--di' '--du-shared' '--di-shared' "
       "'--du-gain' '--di-gain' "
       "'--distribution'"},
      {"an ambiguous abbreviation is quoted with its value",
       {"--d=1"},
       "option '--d=1' is ambiguous; possibilities: '--du' '--di' '--du-shared' '--di-shared' "
       "'--du-gain' '--di-gain' "
       "'--distribution'"},
      {"an unknown long option is quoted with its value",
       {"--frob=3"},
       "unrecognized option '--frob=3'"},
      {"the first malformed option is told, a long one",
       {"--frob", "-x"},
       "unrecognized option '--frob'"},
      {"the first malformed option is told, a short one",
       {"-x", "--frob"},
       "invalid option -- 'x'"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const cli::Command command = parse(c.args);
    EXPECT_EQ(command.action, cli::Command::Action::usage_error);
    EXPECT_EQ(command.error, c.error);
  }
  // --help wins over an unknown letter on either side of it in a cluster.
  for (const char* cluster : {"-hx", "-xh"}) {
    SCOPED_TRACE(cluster);
    // In -xh the unknown letter is read before the h, so an error must not end the scan even
    // within one argument; in -hx the help letter comes first and the later error must not replace
    // it.
    EXPECT_EQ(parse({"--summary", cluster}).action, cli::Command::Action::help);
  }
}

// The given flag is separate from the value because --coverage=95 leaves the same number as no
// option at all; the second case would fail if the flag were worked out by comparing with the
// default. The value is kept as a percentage, 68.27 and not 0.6827, unlike the gains of the meter
// options.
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
  // The upper bound is excluded: 99.9999 is accepted in the table above, 100 is refused.
  EXPECT_EQ(parse({"--coverage=100"}).error,
            "invalid value '100' for --coverage: expected a percentage above 0 and below 100");
}

using arithmetic::DataSheet;
using arithmetic::Meter;

// Fields a case does not mention are compared too, at their defaults, so a key that lands in the
// wrong field, or a value left from an earlier sheet, shows up as a difference.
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
  // This has to be an ASSERT: the next line reads both sheets when the actual one is there, so a
  // missing expected sheet must stop the function first. It leaves this helper alone; the calling
  // test goes on.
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
  // Members not named in an initializer keep their defaults, so a case with a sheet and no
  // own_error entry expects the own errors to remain. A percentage is divided by a hundred, 0.5%
  // becoming 0.005, while a plain 0.003 stays as it is; the comparison is exact, so a change in
  // how percentages are scaled can fail here by one last bit. In the last case nothing of
  // class=1,range=2 may survive: the second sheet replaces the first and is not merged into it.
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
    // An ASSERT, unlike the EXPECT in the bench loop: a refused line has no settings worth
    // comparing, and the remaining cases are not run.
    ASSERT_EQ(command.action, cli::Command::Action::run) << command.error;
    {
      // Both meters go through the same helper, whose failure messages look alike; the trace names
      // the meter, and its own block ends it before the ammeter is compared.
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
    // A string and not a pointer, because several messages are put together from a key and the
    // shared ending.
    std::string message;  // after "invalid value '...' for --option: "
  };
  // Shared by the gain cases: 1 and 100% are the same excluded bound written in two ways, and 0 is
  // allowed, as the zero case of the test above shows.
  const std::string gain = "expected a fraction from 0 to below 1, or a percentage below 100%";
  const std::string number = "expected a number greater than 0";
  // Some neighbouring cases differ in one detail. The entry resolution has no equals sign and is
  // told that it needs a value; resolution= has one, and its empty text is refused as a number. In
  // a sheet reading=0.5 is refused for want of the percent sign, though the gain options take a
  // plain fraction. A reading must stay below 100%, while the fullscale message names no upper
  // limit. Blanks are not trimmed, so the blank after a comma becomes part of the key quoted in
  // the message.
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
    // The split is at the first equals sign, since a sheet has more of them: --voltmeter=class=1.5
    // gives the option --voltmeter and the value class=1.5. Each argument in the table therefore
    // needs an equals sign of its own after the option name.
    const std::size_t equals = arg.find('=');
    const cli::Command command = parse({c.arg});
    EXPECT_EQ(command.action, cli::Command::Action::usage_error);
    // The message quotes the whole value of the option, even when a single key in it is at fault;
    // the key is named in the part after the colon.
    EXPECT_EQ(command.error, "invalid value '" + arg.substr(equals + 1) + "' for " +
                                 arg.substr(0, equals) + ": " + c.message);
  }
}

// Called without a precision, to_chars writes the shortest text that reads back as the same
// double: 1.5 gives 1.5 and 6 gives 6, with no trailing zeros. It writes no terminating null, so
// the string is built from the start and the returned end pointer. The longest such text of a
// double has 24 characters, so 32 are enough.
std::string shortest(double x) {
  std::array<char, 32> text{};
  return {text.data(), std::to_chars(text.data(), text.data() + text.size(), x).ptr};
}

// Each bench option, and --coverage, has one help entry, which states the default the program uses.
TEST(Options, HelpGivesEachDefault) {
  // The numbers are taken from a default-constructed bench rather than typed here, so changing a
  // default in the code without changing the help makes this test fail.
  const Instruments defaults{};
  const std::string help = cli::help_text();
  struct Entry {
    std::string option;
    std::string default_text;
  };
  // The entries for --du and --di expect words in place of a number, because their defaults follow
  // whatever steps the line ends up with.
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
    // Must stop the test on failure: the position is used in substr below, which throws when it
    // lies beyond the end of the text.
    ASSERT_NE(at, std::string::npos);
    // The six blanks before and the one after tie the match to the head of an entry, so a mention
    // of the option inside another entry's description does not count as a second one.
    EXPECT_EQ(help.find("      " + e.option + " ", at + 1), std::string::npos);
    // The entry runs to the next option or the end of the option list.
    const std::string entry = help.substr(at, help.find("\n      --", at + 1) - at);
    // The search for the next option starts one past the entry's own beginning. For the last
    // option it finds nothing, and the length, npos less the start, is so large that substr cuts
    // it at the end of the text.
    EXPECT_NE(entry.find(e.default_text), std::string::npos) << entry;
  }
  // The uncertainties' defaults are the steps, as the help says.
  EXPECT_EQ(defaults.u_voltage_reading, defaults.Ustep);
  EXPECT_EQ(defaults.u_current_reading, defaults.Istep);
}

// --threads takes a whole number from 1 to 1024; anything else names the option.
TEST(Options, ThreadsTakeAWholeNumberFromOneTo1024) {
  struct Case {
    const char* value;
    // Zero can mark a refusal because it lies outside the accepted range and so is never an
    // expected thread count.
    unsigned threads;  // 0: refused
    const char* why;
  };
  // The form counts, not just the value: 2e1 would be 20 and in range, but is refused, and so is
  // +2, although --izero takes a leading plus. The last value is 2 to the 64th, which would wrap
  // to 0 in a 64-bit integer; it must be refused as too large.
  for (const Case& c : std::vector<Case>{
           {"1", 1, "the least: everything on the main thread"},
           {"3", 3, "not a power of two"},
           {"1024", 1024, "the most"},
           {"0", 0, "no thread at all"},
           {"1025", 0, "one beyond the most"},
           {"-1", 0, "negative"},
           {"+2", 0, "a sign"},
           {"abc", 0, "not a number"},
           {"", 0, "empty"},
           {"1.5", 0, "not whole"},
           {"2e1", 0, "an exponent"},
           {" 2", 0, "a blank"},
           {"18446744073709551616", 0, "beyond 64 bits"},
       }) {
    SCOPED_TRACE(c.why);
    // Kept in a named string because parse is handed a pointer into it. The empty case becomes
    // --threads= with nothing after it, an empty value, which gets this option's own message and
    // not the one for a missing argument.
    const std::string option = std::string{"--threads="} + c.value;
    const cli::Command command = parse({option.c_str()});
    if (c.threads == 0) {
      EXPECT_EQ(command.action, cli::Command::Action::usage_error);
      EXPECT_EQ(command.error, "invalid value '" + std::string{c.value} +
                                   "' for --threads: expected a whole number from 1 to 1024");
    } else {
      EXPECT_EQ(command.action, cli::Command::Action::run) << command.error;
      EXPECT_EQ(command.settings.threads, c.threads);
    }
  }
}

// Without --threads, the cores of the process's affinity mask, not the machine's.
TEST(Options, ThreadsDefaultToTheCoresTheProcessMayUse) {
  cpu_set_t all;
  // The first argument 0 means the calling thread. The mask read here is both the expected count
  // and the one put back below, so the test cannot go on without it.
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(parse({}).settings.threads, static_cast<unsigned>(CPU_COUNT(&all)));
  // The default has been checked against the current mask by now; what is skipped is the narrowed
  // mask, and with it the last check of an explicit count.
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU: no smaller mask to try";
  const cpu_set_t two = support::first_two_cpus(all);
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  // The result is only stored here and compared after the old mask is back: the mask stays with
  // the thread, so a test left early would pass the narrowed one on to later tests in the same
  // process.
  const unsigned threads = parse({}).settings.threads;
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(threads, 2U);
  // An explicit count is taken as given, whatever the number of cores: 5 stays 5 on a machine with
  // two.
  EXPECT_EQ(parse({"--threads=5"}).settings.threads, 5U);
}

}  // namespace
