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
  EXPECT_EQ(whole.status, 0);
  EXPECT_NE(whole.diagnostics, "");
  for (std::size_t chunk = 1; chunk <= 7; ++chunk) {
    SCOPED_TRACE(chunk);
    const Transcript split = run_in_memory(input, chunk);
    EXPECT_EQ(split.out, whole.out);
    EXPECT_EQ(split.diagnostics, whole.diagnostics);
    EXPECT_EQ(split.status, 0);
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
  EXPECT_EQ(dialogue::run(in, out, diagnostics, {}), 0);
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

TEST(Dialogue, RefusalsNameTheFileAndLineOfTheirWord) {
  Files source{{{"a.txt", "2 4\n\n3 x\n2 1\n"},
                {"b.txt", "\n5 5 5 yes\n"},
                // CR LF line ends, and a slip on the last line, which has no line end.
                {"c.txt", "\r\n\r\n1,5 7\r\n2 4 3 2\r\n9 9 3V"}}};
  io::StringSink out_sink;
  io::StringSink diagnostics_sink;
  io::Output out{out_sink, false};
  io::Output diagnostics{diagnostics_sink, false};
  io::Input in{source, out};
  EXPECT_EQ(dialogue::run(in, out, diagnostics, {}), 0);
  EXPECT_EQ(diagnostics_sink.text(),
            "ohmcalc: a.txt:3: expected a number, got \"x\"; rest of the line skipped\n"
            "ohmcalc: b.txt:2: expected a number, got \"yes\"; rest of the line skipped\n"
            "ohmcalc: c.txt:3: expected a number, got \"1,5\" (write the decimal point as '.'); "
            "rest of the line skipped\n"
            "ohmcalc: c.txt:5: expected a number, got \"3V\"; rest of the line skipped\n");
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
              "ohmcalc: <stdin>:1:" + got.substr(8) + tail);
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
    "cycle,first_line,last_line,U1,dU1,I1,dI1,U2,dU2,I2,dI2,i,di,u,du,R,dR,P,dP,ra,dra,rv,drv\r\n";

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
              "ohmcalc: <stdin>:2: expected a number, got \"abc\"; rest of the line skipped\n");
    EXPECT_EQ(r.status, 0);
  }
  // The classic format keeps the dialogue on its output.
  EXPECT_EQ(run_with("-1\n", {}).prompts, "");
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

TEST(Dialogue, RecordGetsHeaderAndOneRowPerCycleWhateverTheFormat) {
  dialogue::Settings settings;
  settings.format = formats::Kind::rounded;
  const Channelled r = run_with("2 4 3 2\n20 14\n30 4\n-1\n", settings, true);
  ASSERT_TRUE(r.record.starts_with(csv_header)) << r.record;
  const std::string rows = r.record.substr(csv_header.size());
  EXPECT_TRUE(rows.starts_with("1,1,1,3,1.5,0.5,0.05,4.5,")) << rows;
  EXPECT_NE(rows.find("\r\n2,2,3,30,1.5,1,0.05,45,"), std::string::npos) << rows;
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
      {"the second row (of about 195 bytes) fails: the run ends after that cycle",
       csv_header.size() + 250, first_cycle + "\n" + P1 + P2 + P3 + P4 + support::report1 + "\n"},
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
