// The dialogue driven in memory: read boundaries, the order of output and reads, and how
// failed input or output ends the run.
#include "dialogue/dialogue.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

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
            "ohmcalc: expected a number, got \"abc\"; rest of the line skipped\n");
  EXPECT_EQ(out_sink.text(), "\n" + P1 + P1 + "\n");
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

}  // namespace
