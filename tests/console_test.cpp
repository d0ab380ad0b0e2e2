// The console layer: when output is held and when it is passed on, errors, and the
// file-descriptor retries.
#include "io/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "tests/support.hpp"

namespace {

using io::Input;
using io::Output;
using io::StringSink;

using support::FullSink;
using support::ScriptedSource;

std::string drain(Input& in) {
  std::string text;
  for (int c = in.peek(); c >= 0; c = in.peek()) {
    text += static_cast<char>(c);
    in.advance();
  }
  return text;
}

TEST(Console, FlushesBeforeEachReadAndOnlyThen) {
  StringSink sink;
  Output out{sink, false};
  ScriptedSource source{{"12", "3"}, sink};
  Input in{source, out};
  out.write("first prompt");
  EXPECT_EQ(in.peek(), '1');
  in.advance();
  out.write(", second");
  EXPECT_EQ(in.peek(), '2');  // buffered input: no flush
  EXPECT_EQ(sink.text(), "first prompt");
  in.advance();
  EXPECT_EQ(in.peek(), '3');  // a new read: flushed first
  EXPECT_EQ(source.shown_at_read,
            (std::vector<std::string>{"first prompt", "first prompt, second"}));
}

TEST(Console, EndOfInputIsFinal) {
  StringSink sink;
  Output out{sink, false};
  ScriptedSource source{{"a"}, sink};
  Input in{source, out};
  EXPECT_EQ(drain(in), "a");
  EXPECT_EQ(in.peek(), -1);
  EXPECT_FALSE(in.failed());
  EXPECT_EQ(source.shown_at_read.size(), 2U);  // a terminal may offer more after Ctrl-D
}

// Lines count from 1 and advance past each '\n', whatever the read boundaries.
TEST(Console, CountsLinesAcrossReads) {
  for (const std::size_t chunk : {1U, 2U, 64U}) {
    SCOPED_TRACE(chunk);
    io::MemorySource source{"a\nb\r\n\nc", chunk};
    StringSink sink;
    Output out{sink, false};
    Input in{source, out};
    std::string lines;
    for (; in.peek() >= 0; in.advance()) lines += std::to_string(in.line());
    EXPECT_EQ(lines, "1122234");  // a 1, \n 1, b 2, \r 2, \n 2, \n 3, c 4
    EXPECT_EQ(in.name(), "<stdin>");
  }
}

TEST(Console, ReadErrorEndsInputAndIsKept) {
  StringSink sink;
  Output out{sink, false};
  ScriptedSource source{{"ab"}, sink, EIO};
  Input in{source, out};
  EXPECT_EQ(drain(in), "ab");
  EXPECT_TRUE(in.failed());
  EXPECT_EQ(in.error(), EIO);
}

TEST(Console, InteractiveOutputPassesEveryWriteOn) {
  StringSink sink;
  Output out{sink, true};
  out.write("prompt=");
  EXPECT_EQ(sink.text(), "prompt=");
}

TEST(Console, HeldOutputKeepsItsOrderAcrossLargeWrites) {
  StringSink sink;
  Output out{sink, false};
  const std::string large(100'000, 'x');
  out.write("a");
  out.write(large);
  out.write("b");
  EXPECT_EQ(sink.text(), "a" + large);
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(sink.text(), "a" + large + "b");
}

// An output or input costs its owner a few words, not its 64 KiB buffer, which is on the
// heap: the program's nine of them would otherwise take over half a megabyte of the stack
// of whatever thread runs the dialogue.
TEST(Console, BuffersAreNotPartOfTheObjects) {
  EXPECT_LE(sizeof(Output), 64U);
  EXPECT_LE(sizeof(Input), 128U);
  // The input's buffer holds a full read of `capacity` bytes, and read after read gives
  // back every byte as it came.
  std::string text(3 * Input::capacity + 5, ' ');
  for (std::size_t n = 0; n < text.size(); ++n) text[n] = static_cast<char>('a' + n % 23);
  StringSink sink;
  Output out{sink, false};
  io::MemorySource source{text, 4 * Input::capacity};
  Input in{source, out};
  ASSERT_NE(in.peek(), -1);
  EXPECT_EQ(in.buffered().size(), Input::capacity);
  EXPECT_EQ(drain(in), text);
}

TEST(Console, FailedWriteIsKeptAndLaterOutputDropped) {
  FullSink sink{10};
  Output out{sink, false};
  out.write(std::string(Output::capacity + 1, 'x'));  // too large to hold: written at once
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error(), ENOSPC);
  out.write(std::string(100'000, 'y'));
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(sink.failed_writes, 1);
}

// A non-blocking descriptor gives EAGAIN where a blocking one would wait; both must
// behave the same for a program whose input is handed to it that way.
// The one rule for bytes in messages: printable ASCII as it is, every other byte as \xNN;
// between quotes also the quote and the backslash. Expected texts are written out by hand.
TEST(Console, PrintableEscapesEveryByteOutsidePrintableAscii) {
  struct Case {
    std::string_view text, plain, quoted, why;
  };
  const std::array<Case, 7> cases{{
      {"R1 data.txt", "R1 data.txt", "R1 data.txt", "printable ASCII stays"},
      {" ~", " ~", " ~", "the ends of the printable range"},
      {"a\nb\tc", R"(a\x0ab\x09c)", R"(a\x0ab\x09c)", "line end and tab"},
      {"\x1b[D\x7f", R"(\x1b[D\x7f)", R"(\x1b[D\x7f)", "escape code and DEL"},
      {std::string_view{"\0\x1f", 2}, R"(\x00\x1f)", R"(\x00\x1f)", "NUL and the last control"},
      {"\xc3\xa9\x80\xff", R"(\xc3\xa9\x80\xff)", R"(\xc3\xa9\x80\xff)", "bytes from 0x80"},
      {R"("a\b")", R"("a\b")", R"(\x22a\x5cb\x22)", "quote and backslash, quoted only"},
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(io::printable(c.text), c.plain) << c.why;
    for (const auto& [quoted, expected] :
         {std::pair{io::Quoted::no, c.plain}, std::pair{io::Quoted::yes, c.quoted}}) {
      StringSink sink;
      Output out{sink, false};
      io::write_printable(out, c.text, quoted);
      EXPECT_TRUE(out.flush());
      EXPECT_EQ(sink.text(), expected) << c.why;
    }
  }
}

TEST(Console, FdSourceAndSinkWaitOnNonBlockingPipes) {
  std::array<int, 2> fds{};
  ASSERT_EQ(::pipe(fds.data()), 0);
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string sent(1'000'000, 'z');  // far more than a pipe holds
  std::thread writer{[&] {
    io::FdSink sink{fds[1]};
    EXPECT_EQ(sink.write(sent), 0);
    ::close(fds[1]);
  }};
  io::FdSource source{fds[0]};
  std::string received;
  std::array<char, 4096> buffer{};
  for (auto got = source.read(buffer); got.size != 0; got = source.read(buffer)) {
    received.append(buffer.data(), got.size);
  }
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_EQ(received, sent);
}

TEST(Console, FdSourceReportsErrors) {
  io::FdSource source{-1};
  std::array<char, 16> buffer{};
  const auto got = source.read(buffer);
  EXPECT_EQ(got.size, 0U);
  EXPECT_EQ(got.error, EBADF);
}

}  // namespace
