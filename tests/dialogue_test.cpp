// The dialogue driven in memory: read boundaries, the order of output and reads, and how
// failed input or output ends the run.
#include "dialogue/dialogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support.hpp"

namespace {

using support::P1;
using support::P2;
using support::P3;
using support::P4;
using support::run_in_memory;
using support::Transcript;

TEST(Dialogue, TranscriptDoesNotDependOnReadSizes) {
  const std::string input =
      "2 4 3 2\r\n\r\n20 14 abc 30 4\n30 4 0x1p1 inf 7\n1e400\n1 2 3 4 5 6 7 8 9 -1\n";
  const Transcript whole = run_in_memory(input, 65536);
  EXPECT_EQ(whole.status, 1);  // readings were refused
  EXPECT_NE(whole.diagnostics, "");
  for (std::size_t chunk = 1; chunk <= 7; ++chunk) {
    SCOPED_TRACE(chunk);
    const Transcript split = run_in_memory(input, chunk);
    EXPECT_EQ(split.out, whole.out);
    EXPECT_EQ(split.diagnostics, whole.diagnostics);
    EXPECT_EQ(split.status, 1);
  }
}

TEST(Dialogue, EveryPromptIsOutBeforeItsAnswerIsRead) {
  io::StringSink out_sink;
  support::ScriptedSource source{{"2\n", "4\n", "3\n", "2\n", "-1\n"}, out_sink};
  io::StringSink diagnostics_sink;
  io::Output out{out_sink, false};
  io::Output diagnostics{diagnostics_sink, false};
  io::Input in{source, out};
  EXPECT_EQ(dialogue::run(in, out, diagnostics, {}), 0);
  ASSERT_EQ(source.shown_at_read.size(), 5U);
  const std::array<std::string, 5> awaited{P1, P2, P3, P4, P1};
  for (std::size_t n = 0; n < awaited.size(); ++n) {
    EXPECT_TRUE(source.shown_at_read[n].ends_with(awaited[n])) << source.shown_at_read[n];
  }
  EXPECT_TRUE(
      source.shown_at_read[4].ends_with("\n\n" + std::string{P1}));  // the report came before
}

// The message comes at once, not when the discarded line has ended.
TEST(Dialogue, RefusalIsReportedBeforeTheRestOfItsLineIsRead) {
  io::StringSink out_sink;
  io::StringSink diagnostics_sink;
  support::ScriptedSource source{{"abc ", "rest of the line\n", "-1\n"}, diagnostics_sink};
  io::Output out{out_sink, false};
  io::Output diagnostics{diagnostics_sink, false};
  io::Input in{source, out};
  EXPECT_EQ(dialogue::run(in, out, diagnostics, {}), 1);
  ASSERT_EQ(source.shown_at_read.size(), 3U);
  EXPECT_EQ(source.shown_at_read[1],
            "ohmcalc: <stdin>:1: expected a number, got \"abc\"; rest of the line skipped\n");
  EXPECT_EQ(out_sink.text(), "\n" + P1 + P1 + "\n");
}

// Files read one after another, as the FILE operands are: each refusal names the file its
// word began in and the line there, counting afresh in each file.
class Files final : public io::Source {
 public:
  struct File {
    std::string name;
    std::string text;
  };
  explicit Files(std::vector<File> files) : files_(std::move(files)) {}

  Result read(std::span<char> buffer) noexcept override {
    while (next_ < files_.size() && rest_.empty()) rest_ = files_[next_++].text;
    const std::size_t size = rest_.copy(buffer.data(), std::min<std::size_t>(buffer.size(), 3));
    rest_.remove_prefix(size);
    return {size, 0};
  }
  [[nodiscard]] std::string_view name() const noexcept override { return files_[next_ - 1].name; }
  [[nodiscard]] std::size_t file_number() const noexcept override { return next_; }

 private:
  std::vector<File> files_;
  std::size_t next_ = 0;
  std::string_view rest_;
};

// Runs the dialogue on the files in turn, with the default settings.
support::Transcript run_on(std::vector<Files::File> files) {
  Files source{std::move(files)};
  io::StringSink out_sink;
  io::StringSink diagnostics_sink;
  io::Output out{out_sink, false};
  io::Output diagnostics{diagnostics_sink, false};
  io::Input in{source, out};
  const int status = dialogue::run(in, out, diagnostics, {});
  return {out_sink.text(), diagnostics_sink.text(), status};
}

TEST(Dialogue, RefusalsNameTheFileAndLineOfTheirWord) {
  const support::Transcript t = run_on({{"a.txt", "2 4\n\n3 x\n2 1\n"},
                                        {"b.txt", "\n5 5 5 yes\n"},
                                        // CR LF line ends, and a slip on the last line, which
                                        // has no line end, in a cycle begun on that line.
                                        {"c.txt", "\r\n\r\n1,5 7\r\n2 4 3 2\r\n9 9 3V"}});
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.diagnostics,
            "ohmcalc: a.txt:3: expected a number, got \"x\"; rest of the line skipped\n"
            "ohmcalc: b.txt:2: expected a number, got \"yes\"; rest of the line skipped\n"
            "ohmcalc: c.txt:3: expected a number, got \"1,5\" (write the decimal point as '.'); "
            "rest of the line skipped\n"
            "ohmcalc: c.txt:5: expected a number, got \"3V\"; cycle dropped (U', I' of line 5)\n"
            "ohmcalc: 4 readings refused, 1 cycle dropped\n");
}

// A refused word on the line where the cycle in progress began drops that cycle, so that a
// slip in a file of one cycle per line cannot join two lines into one cycle; elsewhere the
// same prompt is asked again. Input that is not typed ends with the count and status 1.
TEST(Dialogue, RefusalDropsTheCycleOnlyOnTheLineWhereItBegan) {
  struct Row {
    const char* note;
    std::string input;
    bool typed;
    bool strict;
    std::string out;
    std::string diagnostics;
    int status;
  };
  const std::string prompts = P1 + P2 + P3 + P4;
  const std::string next_cycle_ends = "\n" + prompts + support::report1 + "\n" + P1 + "\n";
  const std::string got_2o = "expected a number, got \"2o\"; ";
  const std::vector<Row> rows{
      {"a slip after three readings of its line: all three dropped, the next line is a cycle",
       "2 4 3 2o 9\n2 4 3 2\n-1\n", false, false, "\n" + prompts + next_cycle_ends,
       "ohmcalc: <stdin>:1: " + got_2o +
           "cycle dropped (U', I', U'' of line 1)\n"
           "ohmcalc: 1 reading refused, 1 cycle dropped\n",
       1},
      {"after one reading: one name", "\n2 x 9 9\n2 4 3 2\n-1\n", false, false,
       "\n" + P1 + P2 + next_cycle_ends,
       "ohmcalc: <stdin>:2: expected a number, got \"x\"; cycle dropped (U' of line 2)\n"
       "ohmcalc: 1 reading refused, 1 cycle dropped\n",
       1},
      {"a word that is no finite number drops it too", "2 4 nan\n2 4 3 2\n-1\n", false, false,
       "\n" + P1 + P2 + P3 + next_cycle_ends,
       "ohmcalc: <stdin>:1: not a finite number: \"nan\"; cycle dropped (U', I' of line 1)\n"
       "ohmcalc: 1 reading refused, 1 cycle dropped\n",
       1},
      {"the first word of a cycle: nothing to drop, the prompt is asked again",
       "x 9\n2 4 3 2\n-1\n", false, false,
       "\n" + P1 + prompts + support::report1 + "\n" + P1 + "\n",
       "ohmcalc: <stdin>:1: expected a number, got \"x\"; rest of the line skipped\n"
       "ohmcalc: 1 reading refused\n",
       1},
      {"a cycle begun on an earlier line keeps its readings", "2\n4 3 x 9\n2\n-1\n", false, false,
       "\n" + prompts + P4 + support::report1 + "\n" + P1 + "\n",
       "ohmcalc: <stdin>:2: expected a number, got \"x\"; rest of the line skipped\n"
       "ohmcalc: 1 reading refused\n",
       1},
      {"counts in the plural; a dropped cycle is asked for from its first prompt",
       "2 4 3 2o\nx\n2 y\n-1\n", false, false,
       "\n" + prompts + "\n" + P1 + P1 + P2 + "\n" + P1 + "\n",
       "ohmcalc: <stdin>:1: " + got_2o +
           "cycle dropped (U', I', U'' of line 1)\n"
           "ohmcalc: <stdin>:2: expected a number, got \"x\"; rest of the line skipped\n"
           "ohmcalc: <stdin>:3: expected a number, got \"y\"; cycle dropped (U' of line 3)\n"
           "ohmcalc: 3 readings refused, 2 cycles dropped\n",
       1},
      {"typed: the same drop says which line, and the status stays 0", "2 4 3 2o\n2 4 3 2\n-1\n",
       true, false, "\n" + prompts + next_cycle_ends,
       "ohmcalc: " + got_2o + "cycle dropped (U', I', U'' of this line)\n", 0},
      {"typed one number per line: only the refused one is asked again", "2\nx\n4\n3\n2\n-1\n",
       true, false, "\n" + P1 + P2 + P2 + P3 + P4 + support::report1 + "\n" + P1 + "\n",
       "ohmcalc: expected a number, got \"x\"; rest of the line skipped\n", 0},
      {"--strict: the run stops as before, with no count", "2 4 3 2o\n2 4 3 2\n-1\n", false, true,
       "\n" + prompts + "\n", "ohmcalc: <stdin>:1: " + got_2o + "run stopped (--strict)\n", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    dialogue::Settings settings;
    settings.show_place = !row.typed;
    settings.strict = row.strict;
    const Transcript t = run_in_memory(row.input, 3, settings);
    EXPECT_EQ(t.out, row.out);
    EXPECT_EQ(t.diagnostics, row.diagnostics);
    EXPECT_EQ(t.status, row.status);
  }
}

// The end of the input inside a cycle names the readings dropped, at the place of the last
// of them, and counts as a dropped cycle; a negative reading ends the run without a word.
TEST(Dialogue, EndOfInputInsideACycleIsReported) {
  struct Row {
    const char* note;
    std::string input;
    bool typed;
    bool strict;
    std::string diagnostics;
    int status;
  };
  const std::string ended = "the input ended inside a cycle; ";
  const std::vector<Row> rows{
      {"one reading", "2\n", false, false,
       "ohmcalc: <stdin>:1: " + ended + "U' dropped\nohmcalc: 1 cycle dropped\n", 1},
      {"two, no line end", "2 4", false, false,
       "ohmcalc: <stdin>:1: " + ended + "U' and I' dropped\nohmcalc: 1 cycle dropped\n", 1},
      {"three, the place is the line of the last", "2\n4\n\n3\n\n", false, false,
       "ohmcalc: <stdin>:4: " + ended + "U', I' and U'' dropped\nohmcalc: 1 cycle dropped\n", 1},
      {"after a complete cycle", "2 4 3 2\n2 4 3\n", false, false,
       "ohmcalc: <stdin>:2: " + ended + "U', I' and U'' dropped\nohmcalc: 1 cycle dropped\n", 1},
      {"a refusal, then the end: one cycle dropped", "2\nx\n", false, false,
       "ohmcalc: <stdin>:2: expected a number, got \"x\"; rest of the line skipped\n"
       "ohmcalc: <stdin>:1: " +
           ended +
           "U' dropped\n"
           "ohmcalc: 1 reading refused, 1 cycle dropped\n",
       1},
      {"a cycle dropped at the last line is not reported again", "2 4 x\n", false, false,
       "ohmcalc: <stdin>:1: expected a number, got \"x\"; cycle dropped (U', I' of line 1)\n"
       "ohmcalc: 1 reading refused, 1 cycle dropped\n",
       1},
      {"typed: no place, status 0", "2 4", true, false, "ohmcalc: " + ended + "U' and I' dropped\n",
       0},
      {"--strict changes nothing here: no word was refused", "2 4\n", false, true,
       "ohmcalc: <stdin>:1: " + ended + "U' and I' dropped\nohmcalc: 1 cycle dropped\n", 1},
      {"a negative reading inside a cycle", "2 4 -1\n", false, false, "", 0},
      {"the end between cycles", "2 4 3 2\n", false, false, "", 0},
      {"no input", "", false, false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    dialogue::Settings settings;
    settings.show_place = !row.typed;
    settings.strict = row.strict;
    const Transcript t = run_in_memory(row.input, 65536, settings);
    EXPECT_EQ(t.diagnostics, row.diagnostics);
    EXPECT_EQ(t.status, row.status);
    EXPECT_TRUE(t.out.ends_with("\n")) << t.out;
  }
}

// The same line number in the next file is another line: the cycle begun on line 2 of a.txt
// keeps its reading when line 2 of b.txt holds a slip.
TEST(Dialogue, ACycleBegunInOneFileIsNotDroppedInTheNext) {
  const support::Transcript t = run_on({{"a.txt", "2 4 3 2\n2"}, {"b.txt", "\nx 4\n"}});
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.diagnostics,
            "ohmcalc: b.txt:2: expected a number, got \"x\"; rest of the line skipped\n"
            "ohmcalc: a.txt:2: the input ended inside a cycle; U' dropped\n"
            "ohmcalc: 1 reading refused, 1 cycle dropped\n");
}

// At a terminal (no place) a word that looks like leaving hears how a run ends.
TEST(Dialogue, WordsOfLeavingGetAHintAtATerminal) {
  struct Case {
    const char* word;
    bool hint;
  };
  const std::array<Case, 12> cases{{{"q", true},
                                    {"quit", true},
                                    {"QUIT", true},
                                    {"Exit", true},
                                    {"end", true},
                                    {"sToP", true},
                                    {"bye", true},
                                    {"qq", false},
                                    {"quit.", false},
                                    {"2quit", false},
                                    {"x", false},
                                    {"ending", false}}};
  dialogue::Settings terminal;
  terminal.show_place = false;
  terminal.leave_hint = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string got = "ohmcalc: expected a number, got \"" + std::string{c.word} + "\"";
    const std::string tail = "; rest of the line skipped\n";
    const std::string input = std::string{c.word} + " 1\n-1\n";
    const std::string hint = c.hint ? " (a negative reading or Ctrl-D ends the run)" : "";
    EXPECT_EQ(run_in_memory(input, 65536, terminal).diagnostics,
              std::string{got}.append(hint).append(tail));
    EXPECT_EQ(run_in_memory(input, 65536).diagnostics,
              "ohmcalc: <stdin>:1:" + got.substr(8) + tail + "ohmcalc: 1 reading refused\n");
  }
}

TEST(Dialogue, FailedWriteStopsTheRunWithStatusOne) {
  std::string input;
  for (int n = 0; n < 100'000; ++n) input += "2 4 3 2\n";
  io::MemorySource source{input};
  support::FullSink out_sink{1000};
  io::StringSink diagnostics_sink;
  io::Output out{out_sink, false};
  io::Output diagnostics{diagnostics_sink, false};
  io::Input in{source, out};
  EXPECT_EQ(dialogue::run(in, out, diagnostics, {}), 1);
  EXPECT_EQ(diagnostics_sink.text(), "ohmcalc: cannot write the output: No space left on device\n");
  EXPECT_EQ(out_sink.failed_writes, 1);  // nothing more is tried after the first failure
}

TEST(Dialogue, FailedReadEndsTheRunWithStatusOne) {
  io::StringSink out_sink;
  support::ScriptedSource source{{"2 4\n"}, out_sink, EIO};
  io::StringSink diagnostics_sink;
  io::Output out{out_sink, false};
  io::Output diagnostics{diagnostics_sink, false};
  io::Input in{source, out};
  EXPECT_EQ(dialogue::run(in, out, diagnostics, {}), 1);
  EXPECT_EQ(out_sink.text(), "\n" + P1 + P2 + P3 + "\n");
  EXPECT_EQ(diagnostics_sink.text(), "ohmcalc: cannot read the input: Input/output error\n");
}

// A run with settings and channels, in memory.
struct Channelled {
  std::string out, prompts, diagnostics, record;
  int status;
};

Channelled run_with(std::string_view input, const dialogue::Settings& settings,
                    bool with_record = false, io::Sink* record_sink = nullptr) {
  io::MemorySource source{input};
  io::StringSink out_sink;
  io::StringSink prompts_sink;
  io::StringSink diagnostics_sink;
  io::StringSink record_strings;
  io::Output out{out_sink, false};
  io::Output prompts{prompts_sink, true};
  io::Output diagnostics{diagnostics_sink, false};
  io::Output record{record_sink != nullptr ? *record_sink : record_strings, true};
  io::Input in{source, out};
  dialogue::Channels channels;
  channels.prompts = &prompts;
  if (with_record) {
    channels.record = &record;
    channels.record_header = true;
    channels.record_name = "runs.csv";
  }
  const int status = dialogue::run(in, out, diagnostics, settings, channels);
  return {out_sink.text(), prompts_sink.text(), diagnostics_sink.text(), record_strings.text(),
          status};
}

const std::string csv_header =
    "run,started,cycle,first_line,last_line,U1,dU1,I1,dI1,U2,dU2,I2,dI2,i,di,u,du,R,dR,P,dP,ra,"
    "dra,rv,drv,ustep,istep,izero,sources\r\n";

TEST(Dialogue, DataFormatsSendTheDialogueToThePromptChannel) {
  const std::string dialogue = "\n" + P1 + P2 + P3 + P4 + "\n" + P1 + P1 + "\n";
  for (const formats::Kind kind : {formats::Kind::csv, formats::Kind::json}) {
    SCOPED_TRACE(static_cast<int>(kind));
    dialogue::Settings settings;
    settings.format = kind;
    const Channelled r = run_with("2 4 3 2\nabc\n-1\n", settings);
    EXPECT_EQ(r.prompts, dialogue);
    EXPECT_EQ(r.out.find('('), std::string::npos) << r.out;  // no prompt text
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), kind == formats::Kind::csv ? 2 : 1);
    EXPECT_EQ(r.diagnostics,
              "ohmcalc: <stdin>:2: expected a number, got \"abc\"; rest of the line skipped\n"
              "ohmcalc: 1 reading refused\n");
    EXPECT_EQ(r.status, 1);
  }
  // The classic format keeps the dialogue on its output.
  EXPECT_EQ(run_with("-1\n", {}).prompts, "");
}

// Rounded results keep their prompts only for a person typing; in a file they are the reports
// alone, each after an empty line, and a dropped cycle leaves no trace. The classic format
// keeps its prompts whatever the input.
TEST(Dialogue, RoundedResultsHavePromptsOnlyWhenTyped) {
  dialogue::Settings settings;
  settings.format = formats::Kind::rounded;
  const Channelled file = run_with("2 4 3 2\n2 4 3 x\n2 4 3 2\n-1\n", settings);
  EXPECT_EQ(file.out, "\n" + support::rounded1 + "\n" + support::rounded1);
  EXPECT_EQ(file.prompts, "");
  settings.show_place = false;
  const Channelled typed = run_with("2 4 3 2\n-1\n", settings);
  EXPECT_EQ(typed.out, "\n" + P1 + P2 + P3 + P4 + support::rounded1 + "\n" + P1 + "\n");
  EXPECT_EQ(typed.prompts, "");
  EXPECT_EQ(run_with("2 4 3 2\n-1\n", {}).out,
            "\n" + P1 + P2 + P3 + P4 + support::report1 + "\n" + P1 + "\n");
}

TEST(Dialogue, SummaryFollowsTheClosingLineEnd) {
  dialogue::Settings settings;
  settings.summary = true;
  const Channelled r = run_with("2 4 3 2\n-1\n", settings);
  const std::string transcript = "\n" + P1 + P2 + P3 + P4 + support::report1 + "\n" + P1 + "\n";
  ASSERT_TRUE(r.out.starts_with(transcript)) << r.out;
  EXPECT_TRUE(
      r.out.substr(transcript.size()).starts_with("summary of 1 cycle\ndI/I: n=1 excluded=0\n"))
      << r.out;
  // Without the option there is no summary.
  EXPECT_EQ(run_with("2 4 3 2\n-1\n", {}).out, transcript);
}

// Each row names the run of the settings and ends with the bench of the settings.
TEST(Dialogue, RecordGetsHeaderAndOneRowPerCycleWhateverTheFormat) {
  dialogue::Settings settings;
  settings.format = formats::Kind::rounded;
  settings.run = "0badcafe";
  settings.started = "2026-12-25T16:24:26Z";
  const Channelled r = run_with("2 4 3 2\n20 14\n30 4\n-1\n", settings, true);
  ASSERT_TRUE(r.record.starts_with(csv_header)) << r.record;
  const std::string rows = r.record.substr(csv_header.size());
  const std::string bench = ",1.5,0.05,6,U1:1.5;I1:0.05;U2:1.5;I2:0.05\r\n";
  EXPECT_TRUE(rows.starts_with("0badcafe,2026-12-25T16:24:26Z,1,1,1,3,1.5,0.5,0.05,4.5,")) << rows;
  EXPECT_NE(rows.find(bench + "0badcafe,2026-12-25T16:24:26Z,2,2,3,30,1.5,1,0.05,45,"),
            std::string::npos)
      << rows;
  EXPECT_TRUE(rows.ends_with(bench)) << rows;
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2);
  EXPECT_NE(r.out.find("   R = 9.0 +/- 3.1 Ohm\n"), std::string::npos);
  EXPECT_EQ(r.status, 0);
}

TEST(Dialogue, FailedRecordWriteEndsTheRunWithStatusOne) {
  struct Row {
    const char* note;
    std::size_t room;
    std::string out;
  };
  const std::string first_cycle = "\n" + P1 + P2 + P3 + P4 + support::report1;
  const std::vector<Row> rows{
      {"the header fails: nothing is asked", 0, "\n"},
      {"the second row (of about 260 bytes) fails: the run ends after that cycle",
       csv_header.size() + 300, first_cycle + "\n" + P1 + P2 + P3 + P4 + support::report1 + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    support::FullSink full{row.room};
    const Channelled r = run_with("2 4 3 2\n2 4 3 2\n2 4 3 2\n-1\n", {}, true, &full);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.diagnostics,
              "ohmcalc: cannot write the record file 'runs.csv': No space left on device\n");
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
