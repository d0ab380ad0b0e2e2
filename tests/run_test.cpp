// A run of the program on memory streams: the record file's opening and header check, the
// drawn seed of a check, the choice between the terminal and a pipe, and the operands
// around standard input.
#include "cli/run.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/csv.hpp"
#include "tests/support.hpp"

namespace {

using support::P1;
using support::P2;
using support::P3;
using support::P4;
using support::report1;

using support::Folder;
using support::read_file;
using support::write_file;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// What the standard streams are in one test: standard input's bytes, which streams are
// terminals, and the replacements of the terminal run and the seed.
struct Streams {
  std::string input;
  bool in_is_terminal = false;
  bool out_is_terminal = false;
  cli::TerminalRun at_terminal{};
  std::function<std::uint64_t()> draw_seed = cli::drawn_seed;
};

// A fixed mark of the run, so that two runs' csv rows can be compared.
void stamp(dialogue::Settings& settings) {
  settings.run = "0123abcd";
  settings.started = "2026-12-25T12:00:00Z";
}

Outcome run(const std::vector<std::string>& args, const Streams& streams) {
  std::vector<const char*> argv{"ohmcalc"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  io::MemorySource in{streams.input};
  io::StringSink out;
  io::StringSink err;
  const cli::Environment environment{.in = in,
                                     .out = out,
                                     .err = err,
                                     .in_is_terminal = streams.in_is_terminal,
                                     .out_is_terminal = streams.out_is_terminal,
                                     .at_terminal = streams.at_terminal,
                                     .draw_seed = streams.draw_seed,
                                     .stamp = stamp};
  const int status = cli::run(cli::parse(static_cast<int>(argv.size()), argv.data()), environment);
  return {status, out.text(), err.text()};
}

const std::string readings = "2 4 3 2\n-1\n";
const std::string example_run = "\n" + P1 + P2 + P3 + P4 + report1 + "\n" + P1 + "\n";

TEST(Run, ARecordFileThatCannotBeOpenedEndsTheRunBeforeAnyPrompt) {
  const Folder folder;
  // Its name is shown with the control byte escaped, as every name in a message is.
  const std::string path = folder.at(
      "no\x1b"
      "folder/record.csv");
  const Outcome r = run({"--record=" + path}, {.input = readings});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ohmcalc: cannot open the record file '" + folder.at("no\\x1bfolder") +
                       "/record.csv': No such file or directory\n");
}

TEST(Run, ARecordFileWithOtherContentIsRefusedAndLeftAsItWas) {
  // Each row: why, the file's content, the options besides --record.
  struct Case {
    const char* note;
    std::string content;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases{
      {"not a csv table of ohmcalc's", "a,b\n1,2\n", {}},
      {"the columns of a run without the check, for a run with it",
       formats::csv_header({support::default_sources}),
       {"--check", "--seed=1", "--max-trials=1"}},
      {"the columns of a run with the check, for a run without it",
       formats::csv_header({support::default_sources, true}),
       {}},
      {"a header cut short", formats::csv_header({support::default_sources}).substr(0, 20), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const Folder folder;
    const std::string path = folder.at("record.csv");
    write_file(path, c.content);
    std::vector<std::string> args = c.options;
    args.push_back("--record=" + path);
    const Outcome r = run(args, {.input = readings});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ohmcalc: the record file '" + path +
                         "' does not begin with the csv header of this run's columns; record "
                         "this run in another file\n");
    EXPECT_EQ(read_file(path), c.content);
  }
}

TEST(Run, ARecordFileGetsItsHeaderOnlyWhenEmpty) {
  const Folder folder;
  const std::string path = folder.at("record.csv");
  const std::string header = formats::csv_header({support::default_sources});
  // A new file, then the same file again: one header, then a row per run.
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    const Outcome r = run({"--record=" + path}, {.input = readings});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, example_run);
    EXPECT_EQ(r.err, "");
  }
  const std::string record = read_file(path);
  ASSERT_TRUE(record.starts_with(header));
  const std::string rows = record.substr(header.size());
  EXPECT_EQ(rows.find("cycle,"), std::string::npos) << record;
  // Two rows: the same cycle recorded by each run.
  ASSERT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << record;
  const std::size_t first_end = rows.find('\n') + 1;
  EXPECT_EQ(rows.substr(0, first_end), rows.substr(first_end));
}

// The seed line of the classic check output.
[[nodiscard]] std::string seed_line(std::uint64_t seed) {
  return " trials, normal inputs, seed " + std::to_string(seed) + "\n";
}

TEST(Run, ACheckWithoutASeedDrawsOneAndPrintsIt) {
  int draws = 0;
  const auto draw = [&draws]() -> std::uint64_t {
    ++draws;
    return 0xfedcba9876543210U;  // all 64 bits in use
  };
  const std::vector<std::string> check{"--check", "--max-trials=1"};
  const Outcome drawn = run(check, {.input = readings, .draw_seed = draw});
  EXPECT_EQ(drawn.status, 0);
  EXPECT_EQ(draws, 1);
  EXPECT_TRUE(drawn.out.find(seed_line(0xfedcba9876543210U)) != std::string::npos) << drawn.out;

  // A given seed is used as it is, and nothing is drawn.
  std::vector<std::string> seeded = check;
  seeded.emplace_back("--seed=18364758544493064720");  // 0xfedcba9876543210 in decimal
  const Outcome given = run(seeded, {.input = readings, .draw_seed = draw});
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(given.out, drawn.out) << "the same seed gives the same check";

  // Without a check nothing is drawn.
  EXPECT_EQ(run({}, {.input = readings, .draw_seed = draw}).out, example_run);
  EXPECT_EQ(draws, 1);
}

TEST(Run, TheDrawnSeedUsesAllSixtyFourBits) {
  // Two draws agree, or four have their high halves all zero, once in 2^64 runs.
  EXPECT_NE(cli::drawn_seed(), cli::drawn_seed());
  bool high_bits = false;
  for (int n = 0; n < 4; ++n) high_bits = high_bits || (cli::drawn_seed() >> 32U) != 0;
  EXPECT_TRUE(high_bits);
}

// A terminal run that records what it was given and returns `status`.
struct TerminalSpy {
  std::optional<int> status;
  int calls = 0;
  dialogue::Settings settings{};
  bool prompts = false;

  [[nodiscard]] cli::TerminalRun run() {
    return [this](dialogue::Settings s, dialogue::Channels channels) -> std::optional<int> {
      ++calls;
      settings = std::move(s);
      prompts = channels.prompts != nullptr;
      return status;
    };
  }
};

TEST(Run, TypedReadingsAtATerminalGoToTheTerminalRun) {
  TerminalSpy spy{.status = 7};
  for (const std::vector<std::string>& operands :
       {std::vector<std::string>{}, std::vector<std::string>{"-", "-"}}) {
    const Outcome r = run(operands, {.input = readings,
                                     .in_is_terminal = true,
                                     .out_is_terminal = true,
                                     .at_terminal = spy.run()});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(spy.calls, 2);
  // A person typing sees where a slip is; the prompts of a data format go to the screen.
  EXPECT_FALSE(spy.settings.show_place);
  EXPECT_TRUE(spy.prompts);
}

TEST(Run, AnythingButTypedReadingsAtATerminalIsReadAsFromAPipe) {
  const Folder folder;
  const std::string file = folder.at("readings");
  // The slip stands on a line of its own, so the same prompt is asked again.
  const std::string input = "2\nx\n4 3 2\n";
  write_file(file, input);
  const std::string refused = "expected a number, got \"x\"; rest of the line skipped\n";
  const std::string asked_again =
      "\n" + P1 + P2 + P2 + P3 + P4 + support::report1 + "\n" + P1 + "\n";
  const std::string counted = "ohmcalc: 1 reading refused\n";
  struct Case {
    const char* note;
    std::vector<std::string> args;
    bool in_is_terminal, out_is_terminal;
    std::string err;  // a file names its place in the message and counts its slips
    int status;       // and ends with status 1; typed readings do neither
  };
  const std::vector<Case> cases{
      {"a file operand at a terminal",
       {file},
       true,
       true,
       "ohmcalc: " + file + ":2: " + refused + counted,
       1},
      {"output to a file or pipe", {}, true, false, "ohmcalc: " + refused, 0},
      {"input from a file or pipe", {}, false, true, "ohmcalc: <stdin>:2: " + refused + counted, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    TerminalSpy spy{.status = 7};
    const Outcome r = run(c.args, {.input = input,
                                   .in_is_terminal = c.in_is_terminal,
                                   .out_is_terminal = c.out_is_terminal,
                                   .at_terminal = spy.run()});
    EXPECT_EQ(spy.calls, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, asked_again);
    EXPECT_EQ(r.err, c.err);
  }
  // A terminal that cannot be set up leaves the typed readings to the pipe's way of reading.
  TerminalSpy failing{.status = std::nullopt};
  const Outcome r = run({}, {.input = readings,
                             .in_is_terminal = true,
                             .out_is_terminal = true,
                             .at_terminal = failing.run()});
  EXPECT_EQ(failing.calls, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, example_run);
}

TEST(Run, PromptsOfADataFormatGoToStandardErrorOnlyForTypedReadings) {
  const std::string prompts = "\n" + P1 + P2 + P3 + P4 + "\n" + P1 + "\n";
  const Outcome typed = run({"--format=csv"}, {.input = readings, .in_is_terminal = true});
  EXPECT_EQ(typed.err, prompts);
  EXPECT_TRUE(typed.out.starts_with(formats::csv_header({support::default_sources}))) << typed.out;
  const Outcome piped = run({"--format=csv"}, {.input = readings});
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, typed.out);
}

TEST(Run, StandardInputIsReadWhereDashStandsAmongTheOperands) {
  const Folder folder;
  write_file(folder.at("first"), "2 4\n");
  write_file(folder.at("last"), "-1\n");
  const Outcome r = run({folder.at("first"), "-", folder.at("last")}, {.input = "3 2\n"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, example_run);
  EXPECT_EQ(r.err, "");
}

TEST(Run, HelpVersionAndUsageErrorsReadNothing) {
  const Outcome help = run({"--help", "missing"}, {.input = readings});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, cli::help_text());
  EXPECT_EQ(help.err, "");
  const Outcome version = run({"--version"}, {.input = readings});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, cli::version_text());
  const Outcome usage = run({"--frobnicate"}, {.input = readings});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err,
            "ohmcalc: unrecognized option '--frobnicate'\n"
            "Try 'ohmcalc --help' for more information.\n");
}

}  // namespace
