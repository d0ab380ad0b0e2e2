// The real program, byte for byte: transcripts, refused input, failing streams, a
// terminal, and a driver that answers each prompt only once it has arrived.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/multiprecision/cpp_int.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.hpp"

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* program = OHMCALC_PROGRAM;
using support::P1;
using support::P2;
using support::P3;
using support::P4;
using support::report1;
using support::report2;
const std::string prompts = P1 + P2 + P3 + P4;

// One cycle of the first example, then a negative reading at the first prompt.
const std::string example_run = "\n" + prompts + report1 + "\n" + P1 + "\n";

struct Result {
  std::string out;
  std::string err;
  int status;
};

class TempFile {
 public:
  explicit TempFile(const std::string& content = "") {
    std::array<char, 32> name_template{"/tmp/ohmcalc-test-XXXXXX"};
    const int fd = ::mkstemp(name_template.data());
    path_ = name_template.data();
    ::close(fd);
    std::ofstream{path_, std::ios::binary} << content;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { ::unlink(path_.c_str()); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string read() const {
    std::ostringstream text;
    text << std::ifstream{path_, std::ios::binary}.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

// How the program's standard output is connected.
enum class Stdout { file, dev_full, broken_pipe, closed };

[[nodiscard]] int wait_with_deadline(pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::seconds{20};
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the program with `input` as a file on standard input (so reads are as large as
// the program asks) unless `stdin_path` names another file.
Result run(const std::string& input, Stdout how = Stdout::file, const char* stdin_path = nullptr,
           std::vector<const char*> args = {}) {
  const TempFile in{input};
  const TempFile out;
  const TempFile err;
  std::array<int, 2> pipe_fds{-1, -1};
  if (how == Stdout::broken_pipe) {
    EXPECT_EQ(::pipe(pipe_fds.data()), 0);
    ::close(pipe_fds[0]);
  }
  args.insert(args.begin(), program);
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in_fd = ::open(stdin_path != nullptr ? stdin_path : in.path().c_str(), O_RDONLY);
    ::dup2(in_fd, STDIN_FILENO);
    ::dup2(::open(err.path().c_str(), O_WRONLY), STDERR_FILENO);
    switch (how) {
      case Stdout::file:
        ::dup2(::open(out.path().c_str(), O_WRONLY), STDOUT_FILENO);
        break;
      case Stdout::dev_full:
        ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO);
        break;
      case Stdout::broken_pipe:
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        break;
      case Stdout::closed:
        ::close(STDOUT_FILENO);
        break;
    }
    ::execv(program, const_cast<char* const*>(args.data()));
    ::_exit(127);
  }
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  const int status = wait_with_deadline(pid);
  return {out.read(), err.read(), status};
}

void send(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

struct Case {
  const char* note;
  std::string input;
  std::string out;
  std::string err;
};

// Input from a file, not typed: any message (a refused reading, a dropped cycle) means exit
// status 1, and none 0.
void expect_transcripts(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const Result r = run(c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
  }
}

TEST(EndToEnd, Transcripts) {
  expect_transcripts({
      {"the first worked example, one reading per line", "2\n4\n3\n2\n-1\n", example_run, ""},
      {"four numbers on one line", "2 4 3 2\n-1\n", example_run, ""},
      {"empty lines are skipped and the prompt is not repeated", "\n\n2\n\n4\n3\n\n\n2\n\n-1\n",
       example_run, ""},
      {"carriage returns count as white space", "2\r\n4\r\n3\r\n2\r\n-1\r\n", example_run, ""},
      {"white space of every kind separates numbers", "2\t4\r3\v\f\n\n 2\r\n\t-1", example_run, ""},
      {"two cycles", "2 4 3 2\n20 14 30 4\n-1\n",
       "\n" + prompts + report1 + "\n" + prompts + report2 + "\n" + P1 + "\n", ""},
      {"a negative number at the first prompt", "-1\n", "\n" + P1 + "\n", ""},
      {"a negative number at the second prompt", "2\n-1\n", "\n" + P1 + P2 + "\n", ""},
      {"a negative number at the third prompt", "2 4 -3\n", "\n" + P1 + P2 + P3 + "\n", ""},
      {"a negative number at the fourth prompt", "2 4 3 -2\n", "\n" + prompts + "\n", ""},
      {"between -6 and 0 at a current prompt ends the run", "2 -0.5\n", "\n" + P1 + P2 + "\n", ""},
      {"-inf is negative", "2 -inf\n", "\n" + P1 + P2 + "\n", ""},
      {"the end of input mid-cycle ends the run, and is reported", "2 4 3", "\n" + prompts + "\n",
       "ohmcalc: <stdin>:1: the input ended inside a cycle; U', I' and U'' dropped\n"
       "ohmcalc: 1 cycle dropped\n"},
      {"no input at all", "", "\n" + P1 + "\n", ""},
      {"-0 at a voltage and at a current prompt", "-0 -0 3 2\n-1\n",
       "\n" + prompts +
           " U'=-0.000000 (+/-) 1.500000\n"
           " I'=0.300000 (+/-) 0.050000\n"
           "U''=4.500000 (+/-) 1.500000\n"
           "I''=0.400000 (+/-) 0.050000\n"
           "dI/I=-0.333333 (+/-) 0.277778\n"
           "dU/U=-inf (+/-) inf\n"
           "  R=15.000000 (+/-) 5.590170\n"
           "1/R=0.066667 (+/-) 0.024845\n"
           "ra=15.000000 (+/-) 7.500000\n"
           "rv=-45.000000 (+/-) 35.178118\n" +
           "\n" + P1 + "\n",
       ""},
      {"zero divisors print inf and nan, never -nan", "0 4 0 4\n-1\n",
       "\n" + prompts +
           " U'=0.000000 (+/-) 1.500000\n"
           " I'=0.500000 (+/-) 0.050000\n"
           "U''=0.000000 (+/-) 1.500000\n"
           "I''=0.500000 (+/-) 0.050000\n"
           "dI/I=0.000000 (+/-) 0.141421\n"
           "dU/U=nan (+/-) nan\n"
           "  R=0.000000 (+/-) 3.000000\n"
           "1/R=inf (+/-) inf\n"
           "ra=0.000000 (+/-) 4.242641\n"
           "rv=nan (+/-) nan\n" +
           "\n" + P1 + "\n",
       ""},
      {"a number straddling the first 64 KiB read",
       std::string(65'530, ' ') + "2.00000000000000000001 4 3 2 -1", example_run, ""},
      {"a 5,000-digit number", "2." + std::string(5'000, '0') + " 4 3 2 -1", example_run, ""},
      {"a 300,000-digit number", "0." + std::string(300'000, '0') + "2e300001 4 3 2 -1",
       example_run, ""},
  });
}

// The messages for refused input that is not a terminal: the place, then what was wrong.
std::string expected_number(const std::string& quoted, int line = 1) {
  return "ohmcalc: <stdin>:" + std::to_string(line) + ": expected a number, got \"" + quoted +
         "\"; rest of the line skipped\n";
}

std::string not_finite(const std::string& quoted) {
  return "ohmcalc: <stdin>:1: not a finite number: \"" + quoted + "\"; rest of the line skipped\n";
}

// The line that ends a run of input that is not typed after one refused reading.
const std::string one_refused = "ohmcalc: 1 reading refused\n";

TEST(EndToEnd, RefusedReadingsAreAskedForAgain) {
  const std::string again = "\n" + P1 + P1 + "\n";
  expect_transcripts({
      {"a word", "abc 2 4 3 2\n-1\n", again, expected_number("abc") + one_refused},
      {"a lone sign", "-\n-1\n", again, expected_number("-") + one_refused},
      {"a lone point", ".\n-1\n", again, expected_number(".") + one_refused},
      {"an exponent alone", "e5\n-1\n", again, expected_number("e5") + one_refused},
      {"an unfinished exponent", "1e+x\n-1\n", again, expected_number("1e+x") + one_refused},
      {"an unfinished hexadecimal form", "0x\n-1\n", again, expected_number("0x") + one_refused},
      {"a NUL byte", "\0\n-1\n"s, again, expected_number("\\x00") + one_refused},
      {"control codes are not echoed raw", "\x1b[2J\n-1\n", again,
       expected_number("\\x1b[2J") + one_refused},
      {"a long word is shortened", std::string(100, 'x') + "\n-1\n", again,
       expected_number(std::string(40, 'x') + "...") + one_refused},
      {"inf", "inf\n-1\n", again, not_finite("inf") + one_refused},
      {"+infinity", "+infinity\n-1\n", again, not_finite("+infinity") + one_refused},
      {"nan", "nan\n-1\n", again, not_finite("nan") + one_refused},
      {"NaN with a payload", "NaN(12)\n-1\n", again, not_finite("NaN(12)") + one_refused},
      {"-nan is not negative", "-nan\n-1\n", again, not_finite("-nan") + one_refused},
      {"overflow", "1e400\n-1\n", again, not_finite("1e400") + one_refused},
      {"a voltage beyond the range of a double", "1.5e308\n-1\n", again,
       "ohmcalc: <stdin>:1: too large for this reading: \"1.5e308\"; rest of the line skipped\n" +
           one_refused},
      {"readings taken on earlier lines are kept", "2 4\nabc 9 9\n3 2\n-1\n",
       "\n" + P1 + P2 + P3 + P3 + P4 + report1 + "\n" + P1 + "\n",
       expected_number("abc", 2) + one_refused},
      {"2abc is refused whole, not read as 2", "2abc 9\n2 4 3 2\n-1\n",
       "\n" + P1 + P1 + P2 + P3 + P4 + report1 + "\n" + P1 + "\n",
       expected_number("2abc") + one_refused},
      {"refused on the last line, which has no line end", "\n\nabc", "\n" + P1 + P1 + "\n",
       expected_number("abc", 3) + one_refused},
      {"the line is that of the word's first byte", "2 4\n3 " + std::string(70'000, '7') + "x\n",
       "\n" + prompts + P4 + "\n",
       expected_number(std::string(40, '7') + "...", 2) +
           "ohmcalc: <stdin>:2: the input ended inside a cycle; U', I' and U'' dropped\n"
           "ohmcalc: 1 reading refused, 1 cycle dropped\n"},
  });
}

// A number glued to anything but white space is refused as a whole word at any prompt: one
// message, the rest of its line skipped, the same prompt again, the readings before it (on
// the line before) kept.
TEST(EndToEnd, GluedWordsAreRefusedWhole) {
  struct Glued {
    const char* note;
    std::string word;
    std::string quoted;
    std::string hint;
  };
  const std::string comma = " (write the decimal point as '.')";
  const std::vector<Glued> table{
      {"a decimal comma", "1,5", "1,5", comma},
      {"a decimal comma after a sign does not end the run", "-1,5", "-1,5", comma},
      {"two points", "2.5.3", "2.5.3", ""},
      {"the Left arrow's bytes in the middle", "45\x1b[D1", "45\\x1b[D1", ""},
      {"a unit", "3V", "3V", ""},
      {"letters", "2abc", "2abc", ""},
      {"a minus sign", "2-1", "2-1", ""},
      {"a glued negative number does not end the run", "-1abc", "-1abc", ""},
      {"a letter after an exponent", "1e5x", "1e5x", ""},
      {"a glued overflow is no number at all", "1e400x", "1e400x", ""},
      {"a letter after a hexadecimal number", "0x1p3q", "0x1p3q", ""},
      {"letters after inf", "infx", "infx", ""},
      {"a NUL byte", "2\0"s, "2\\x00", ""},
      {"a comma that is no decimal comma", "1,5,3", "1,5,3", ""},
  };
  const std::array<std::string, 4> typed{"2", "4", "3", "2"};
  const std::array<std::string, 4> prompt{P1, P2, P3, P4};
  for (const Glued& g : table) {
    for (std::size_t at = 0; at < 4; ++at) {
      SCOPED_TRACE(std::string{g.note} + ", at prompt " + std::to_string(at + 1));
      // The readings before it on line 1, the glued word and more on line 2.
      std::string input;
      std::string out = "\n";
      for (std::size_t n = 0; n < at; ++n) {
        input += typed.at(n) + " ";
        out += prompt.at(n);
      }
      input += "\n" + g.word + " 9 9\n";
      for (std::size_t n = at; n < 4; ++n) input += typed.at(n) + " ";
      input += "-1\n";
      const Result r = run(input);
      // The prompts before it, the refused prompt, then it again and the rest.
      std::string expected = out;
      expected += prompt.at(at);
      expected += prompts.substr(out.size() - 1);
      expected += report1;
      expected += "\n" + P1 + "\n";
      EXPECT_EQ(r.out, expected);
      std::string message = "ohmcalc: <stdin>:2: expected a number, got \"" + g.quoted + "\"";
      message += g.hint;
      message += "; rest of the line skipped\n";
      EXPECT_EQ(r.err, message + one_refused);
      EXPECT_EQ(r.status, 1);
    }
  }
}

// Each message names the FILE operand (or <stdin>) and the line there on which the refused
// word began, counted afresh in each file. A slip drops its cycle only on the line of that
// file where the cycle began: line 5 of the second file is not line 5 of the first. The last
// file's slip stands on a last line that has no line end.
TEST(EndToEnd, MessagesNameTheFileAndLine) {
  const TempFile a{"\n2 x\n2 4 3\n2\n2"};
  const TempFile b{"\r\n\r\n\r\n\r\nx 4\r\n4 3 2\r\n2 4 3 2V"};
  const Result r =
      run("2 4 3 2\nabc\n", Stdout::file, nullptr, {"-", a.path().c_str(), b.path().c_str()});
  EXPECT_EQ(r.err,
            "ohmcalc: <stdin>:2: expected a number, got \"abc\"; rest of the line skipped\n"
            "ohmcalc: " +
                a.path() +
                ":2: expected a number, got \"x\"; cycle dropped (U' of line 2)\n"
                "ohmcalc: " +
                b.path() +
                ":5: expected a number, got \"x\"; rest of the line skipped\n"
                "ohmcalc: " +
                b.path() +
                ":7: expected a number, got \"2V\"; cycle dropped (U', I', U'' of line 7)\n"
                "ohmcalc: 4 readings refused, 2 cycles dropped\n");
  // abc is refused at U', the first x at I' (dropped), the second x at I' (asked again) and
  // 2V at I'' (dropped).
  EXPECT_EQ(r.out, "\n" + prompts + report1 + "\n" + P1 + P1 + P2 + "\n" + prompts + report1 +
                       "\n" + P1 + P2 + P2 + P3 + P4 + report1 + "\n" + prompts + "\n" + P1 + "\n");
  EXPECT_EQ(r.status, 1);
}

// --strict ends the run at the first refusal: its message, the closing line end, status 1,
// and no further reading taken: it does not even wait for more input.
TEST(EndToEnd, StrictEndsTheRunAtTheFirstRefusal) {
  const Result r = run("2 4\n3V 2\n2 4 3 2\n-1\n", Stdout::file, nullptr, {"--strict"});
  EXPECT_EQ(r.out, "\n" + P1 + P2 + P3 + "\n");
  EXPECT_EQ(r.err, "ohmcalc: <stdin>:2: expected a number, got \"3V\"; run stopped (--strict)\n");
  EXPECT_EQ(r.status, 1);
  const Result finite = run("inf\n", Stdout::file, nullptr, {"--strict"});
  EXPECT_EQ(finite.err,
            "ohmcalc: <stdin>:1: not a finite number: \"inf\"; run stopped (--strict)\n");
  EXPECT_EQ(finite.status, 1);
  const Result clean = run("2 4 3 2\n-1\n", Stdout::file, nullptr, {"--strict"});
  EXPECT_EQ(clean.out, example_run);
  EXPECT_EQ(clean.status, 0);

  // On a pipe held open, a program that read on after the refusal would wait for ever.
  std::array<int, 2> to_program{};
  ASSERT_EQ(::pipe(to_program.data()), 0);
  const TempFile out;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_program[0], STDIN_FILENO);
    ::dup2(::open(out.path().c_str(), O_WRONLY), STDOUT_FILENO);
    ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
    ::close(to_program[0]);
    ::close(to_program[1]);
    ::execl(program, program, "--strict", nullptr);
    ::_exit(127);
  }
  ::close(to_program[0]);
  send(to_program[1], "2 x 9");
  EXPECT_EQ(wait_with_deadline(pid), 1);
  ::close(to_program[1]);
  EXPECT_EQ(out.read(), "\n" + P1 + P2 + "\n");
}

TEST(EndToEnd, FailedStreamsGiveStatusOneAndAMessage) {
  struct Failure {
    const char* note;
    Stdout how;
    const char* stdin_path;
    std::string err;
  };
  const std::vector<Failure> failures{
      {"a full disk", Stdout::dev_full, nullptr,
       "ohmcalc: cannot write the output: No space left on device\n"},
      {"a closed standard output", Stdout::closed, nullptr,
       "ohmcalc: cannot write the output: Bad file descriptor\n"},
      {"a directory as standard input", Stdout::file, "/",
       "ohmcalc: cannot read the input: Is a directory\n"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.note);
    const Result r = run("2 4 3 2\n-1\n", f.how, f.stdin_path);
    EXPECT_EQ(r.err, f.err);
    EXPECT_EQ(r.status, 1);
  }
}

using Rational = boost::multiprecision::cpp_rational;

// A bench as the decimal values on its command line, exactly.
struct ExactBench {
  Rational Ustep, Istep, Izero, du, di;
};

// One report line as exact arithmetic has it: the value and the square of its uncertainty.
struct ExactLine {
  std::string label;
  Rational value;
  Rational variance;
};

Rational sq(const Rational& x) { return x * x; }

// The ten report lines for the typed readings n on bench b, from the conversions and
// first-order propagation with the partial derivatives worked out by hand.
std::vector<ExactLine> exact_report(const ExactBench& b, const std::array<Rational, 4>& n) {
  const Rational U1 = b.Ustep * n[0];
  const Rational I1 = b.Istep * (n[1] + b.Izero);
  const Rational U2 = b.Ustep * n[2];
  const Rational I2 = b.Istep * (n[3] + b.Izero);
  const Rational dI = I1 - I2;
  return {
      {" U'=", U1, sq(b.du)},
      {" I'=", I1, sq(b.di)},
      {"U''=", U2, sq(b.du)},
      {"I''=", I2, sq(b.di)},
      // i = 1 - I2/I1: d/dI1 = I2/I1^2, d/dI2 = -1/I1.
      {"dI/I=", 1 - I2 / I1, sq(b.di * I2 / sq(I1)) + sq(b.di / I1)},
      // u = U2/U1 - 1: d/dU1 = -U2/U1^2, d/dU2 = 1/U1.
      {"dU/U=", U2 / U1 - 1, sq(b.du * U2 / sq(U1)) + sq(b.du / U1)},
      // R = U2/I1: d/dI1 = -U2/I1^2, d/dU2 = 1/I1.
      {"  R=", U2 / I1, sq(b.di * U2 / sq(I1)) + sq(b.du / I1)},
      // P = I1/U2: d/dU2 = -I1/U2^2, d/dI1 = 1/U2.
      {"1/R=", I1 / U2, sq(b.du * I1 / sq(U2)) + sq(b.di / U2)},
      // ra = (U2 - U1)/I1: d/dU1 = -1/I1, d/dU2 = 1/I1, d/dI1 = -(U2 - U1)/I1^2.
      {"ra=", (U2 - U1) / I1, 2 * sq(b.du / I1) + sq(b.di * (U2 - U1) / sq(I1))},
      // rv = U2/(I1 - I2): d/dU2 = 1/(I1 - I2), d/dI1 = -U2/(I1 - I2)^2, d/dI2 = +U2/(I1 - I2)^2.
      {"rv=", U2 / dI, sq(b.du / dI) + 2 * sq(b.di * U2 / sq(dI))},
  };
}

// The exact value of a number as the report prints it: [-]digits.dddddd.
Rational printed_value(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  std::string digits{text};
  const std::size_t point = digits.find('.');
  EXPECT_EQ(point + 7, digits.size()) << text;
  if (point == std::string::npos) return 0;
  digits.erase(point, 1);
  // cpp_int reads a leading 0 as the start of an octal number.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << text;
  const Rational magnitude{boost::multiprecision::cpp_int{digits}, 1'000'000};
  return negative ? Rational{-magnitude} : magnitude;
}

// Each printed line must be its exact value and uncertainty correctly rounded to six
// decimals: within half a unit of the last printed place (a tie may go either way).
void expect_report(std::string_view printed, const std::vector<ExactLine>& exact) {
  const Rational half{1, 2'000'000};
  for (const ExactLine& line : exact) {
    SCOPED_TRACE(line.label);
    const std::size_t end = printed.find('\n');
    ASSERT_NE(end, std::string_view::npos) << "missing line";
    const std::string_view text = printed.substr(0, end);
    printed.remove_prefix(end + 1);
    ASSERT_TRUE(text.starts_with(line.label)) << text;
    const std::size_t separator = text.find(" (+/-) ");
    ASSERT_NE(separator, std::string_view::npos) << text;
    const Rational value =
        printed_value(text.substr(line.label.size(), separator - line.label.size()));
    const Rational uncertainty = printed_value(text.substr(separator + 7));
    EXPECT_LE(abs(value - line.value), half) << text << ", exact value " << line.value;
    EXPECT_GE(uncertainty, 0) << text;
    const Rational low = uncertainty > half ? Rational{uncertainty - half} : Rational{0};
    EXPECT_LE(sq(low), line.variance) << text << ", exact variance " << line.variance;
    EXPECT_GE(sq(uncertainty + half), line.variance)
        << text << ", exact variance " << line.variance;
  }
  EXPECT_EQ(printed, "") << "more than ten lines";
}

// Each bench runs one cycle: its prompts as written by hand, and every report line against
// exact arithmetic on the decimal values of its options and readings.
TEST(EndToEnd, BenchesGiveTheirPromptsAndExactReports) {
  struct Bench {
    const char* note;
    std::vector<const char*> args;
    ExactBench exact;
    std::string typed;
    std::array<Rational, 4> n;
    std::array<std::string, 4> prompts;
  };
  const Rational half{1, 2};
  const std::vector<Bench> benches{
      {"the defaults",
       {},
       {Rational{3, 2}, Rational{1, 20}, 6, Rational{3, 2}, Rational{1, 20}},
       "2 4 3 2",
       {2, 4, 3, 2},
       {P1, P2, P3, P4}},
      {"the defaults given as options",
       {"--ustep=1.5", "--istep=0.05", "--izero=6", "--du=1.5", "--di=0.05"},
       {Rational{3, 2}, Rational{1, 20}, 6, Rational{3, 2}, Rational{1, 20}},
       "20 14 30 4",
       {20, 14, 30, 4},
       {P1, P2, P3, P4}},
      {"izero 0: the README's worked example",
       {"--ustep=0.5", "--istep=0.01", "--izero=0"},
       {half, Rational{1, 100}, 0, half, Rational{1, 100}},
       "20 50 30 40",
       {20, 50, 30, 40},
       {"(k=1)  U'/0.5=", "(k=1)  I'/0.01=", "(k=2) U''/0.5=", "(k=2) I''/0.01="}},
      {"a negative izero",
       {"--ustep=2", "--istep=0.1", "--izero=-2.5"},
       {2, Rational{1, 10}, Rational{-5, 2}, 2, Rational{1, 10}},
       "5 10 7 8",
       {5, 10, 7, 8},
       {"(k=1)  U'/2=", "(k=1)  I'/0.1 +2.5=", "(k=2) U''/2=", "(k=2) I''/0.1 +2.5="}},
      {"du and di apart from the steps",
       {"--ustep=1", "--istep=0.02", "--izero=5", "--du=0.3", "--di=0.004"},
       {1, Rational{1, 50}, 5, Rational{3, 10}, Rational{1, 250}},
       "12 20 15 10",
       {12, 20, 15, 10},
       {"(k=1)  U'/1=", "(k=1)  I'/0.02 -5=", "(k=2) U''/1=", "(k=2) I''/0.02 -5="}},
      {"du=0: the voltages exact",
       {"--du=0"},
       {Rational{3, 2}, Rational{1, 20}, 6, 0, Rational{1, 20}},
       "2 4 3 2",
       {2, 4, 3, 2},
       {P1, P2, P3, P4}},
      {"--di before --istep, --istep twice: the last wins and di stays as given",
       {"--istep=0.1", "--di=0.01", "--istep=0.02", "--izero=1e1"},
       {Rational{3, 2}, Rational{1, 50}, 10, Rational{3, 2}, Rational{1, 100}},
       "2 4 3 2",
       {2, 4, 3, 2},
       {P1, "(k=1)  I'/0.02 -10=", P3, "(k=2) I''/0.02 -10="}},
      {"millivolt and 25-microampere steps; du, di follow them",
       {"--ustep=0.001", "--istep=2.5e-05", "--izero=0"},
       {Rational{1, 1000}, Rational{1, 40000}, 0, Rational{1, 1000}, Rational{1, 40000}},
       "1500 40 2000 30",
       {1500, 40, 2000, 30},
       {"(k=1)  U'/0.001=", "(k=1)  I'/2.5e-05=", "(k=2) U''/0.001=", "(k=2) I''/2.5e-05="}},
  };
  for (const Bench& b : benches) {
    SCOPED_TRACE(b.note);
    const Result r = run(b.typed + "\n-1\n", Stdout::file, nullptr, b.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string start = "\n" + b.prompts[0] + b.prompts[1] + b.prompts[2] + b.prompts[3];
    const std::string end = "\n" + b.prompts[0] + "\n";
    ASSERT_TRUE(r.out.starts_with(start)) << r.out;
    ASSERT_TRUE(r.out.ends_with(end)) << r.out;
    ASSERT_GE(r.out.size(), start.size() + end.size());
    expect_report(
        std::string_view{r.out}.substr(start.size(), r.out.size() - start.size() - end.size()),
        exact_report(b.exact, b.n));
  }
}

// Options that restate the defaults change nothing, byte for byte.
TEST(EndToEnd, DefaultBenchOptionsChangeNothing) {
  const std::string input = "2 4 3 2\n20 14 30 4\n-0 -0 3 2\n0 4 0 4\n-1\n";
  const Result plain = run(input);
  EXPECT_TRUE(plain.out.starts_with("\n" + prompts + report1 + "\n" + prompts + report2));
  const Result restated =
      run(input, Stdout::file, nullptr,
          {"--du=1.5", "--ustep=1.5", "--istep=0.05", "--izero=6", "--di=0.05"});
  EXPECT_EQ(restated.out, plain.out);
  EXPECT_EQ(restated.err, plain.err);
  EXPECT_EQ(restated.status, plain.status);
}

TEST(EndToEnd, ReadingTooLargeForTheBenchIsRefused) {
  const std::string P2_wide = "(k=1)  I'/1e+300 -6=";
  const Result r = run("2\n1e10 9\n-1\n", Stdout::file, nullptr, {"--istep=1e300"});
  EXPECT_EQ(r.out, "\n" + P1 + P2_wide + P2_wide + "\n");
  EXPECT_EQ(r.err,
            "ohmcalc: <stdin>:2: too large for this reading: \"1e10\"; rest of the line skipped\n" +
                one_refused);
  EXPECT_EQ(r.status, 1);
}

// A bad value stops the program before it reads anything: standard input is a directory,
// which the first read would report.
TEST(EndToEnd, BadBenchValuesAreUsageErrors) {
  struct Bad {
    const char* note;
    std::vector<const char*> args;
    std::string message;
  };
  const auto invalid = [](const std::string& value, const std::string& option,
                          const std::string& expected) {
    return "ohmcalc: invalid value '" + value + "' for --" + option + ": expected " + expected;
  };
  const std::string positive = "a number greater than 0";
  const std::string non_negative = "a number of 0 or more";
  const std::string finite = "a finite number";
  const std::vector<Bad> cases{
      {"a word", {"--ustep=abc"}, invalid("abc", "ustep", positive)},
      {"nan", {"--ustep=nan"}, invalid("nan", "ustep", positive)},
      {"inf", {"--ustep=inf"}, invalid("inf", "ustep", positive)},
      {"a zero step", {"--ustep=0"}, invalid("0", "ustep", positive)},
      {"a -0 step", {"--ustep=-0"}, invalid("-0", "ustep", positive)},
      {"a negative step", {"--ustep=-1.5"}, invalid("-1.5", "ustep", positive)},
      {"overflow", {"--ustep=1e400"}, invalid("1e400", "ustep", positive)},
      {"an empty value", {"--ustep="}, invalid("", "ustep", positive)},
      {"a unit after the number", {"--ustep=1.5V"}, invalid("1.5V", "ustep", positive)},
      {"a leading blank", {"--ustep= 1.5"}, invalid(" 1.5", "ustep", positive)},
      {"two signs", {"--ustep=+-1"}, invalid("+-1", "ustep", positive)},
      {"a missing value", {"--ustep"}, "ohmcalc: option '--ustep' requires an argument"},
      {"a word", {"--istep=x"}, invalid("x", "istep", positive)},
      {"nan", {"--istep=NaN"}, invalid("NaN", "istep", positive)},
      {"-inf", {"--istep=-inf"}, invalid("-inf", "istep", positive)},
      {"a zero step", {"--istep=0.0"}, invalid("0.0", "istep", positive)},
      {"a negative step", {"--istep=-0.05"}, invalid("-0.05", "istep", positive)},
      {"a missing value", {"--istep"}, "ohmcalc: option '--istep' requires an argument"},
      {"a word", {"--izero=six"}, invalid("six", "izero", finite)},
      {"nan", {"--izero=nan"}, invalid("nan", "izero", finite)},
      {"inf", {"--izero=infinity"}, invalid("infinity", "izero", finite)},
      {"-inf", {"--izero=-inf"}, invalid("-inf", "izero", finite)},
      {"a decimal comma, whatever the locale", {"--izero=6,5"}, invalid("6,5", "izero", finite)},
      {"a missing value", {"--izero"}, "ohmcalc: option '--izero' requires an argument"},
      {"a word", {"--du=abc"}, invalid("abc", "du", non_negative)},
      {"nan", {"--du=nan"}, invalid("nan", "du", non_negative)},
      {"inf", {"--du=inf"}, invalid("inf", "du", non_negative)},
      {"a negative uncertainty", {"--du=-1"}, invalid("-1", "du", non_negative)},
      {"the smallest negative", {"--du=-5e-324"}, invalid("-5e-324", "du", non_negative)},
      {"a missing value", {"--du"}, "ohmcalc: option '--du' requires an argument"},
      {"a word", {"--di=abc"}, invalid("abc", "di", non_negative)},
      {"nan", {"--di=nan"}, invalid("nan", "di", non_negative)},
      {"inf", {"--di=inf"}, invalid("inf", "di", non_negative)},
      {"a negative uncertainty", {"--di=-0.01"}, invalid("-0.01", "di", non_negative)},
      {"a missing value", {"--di"}, "ohmcalc: option '--di' requires an argument"},
      {"the first bad value is reported",
       {"--izero=1", "--ustep=0", "--du=-1"},
       invalid("0", "ustep", positive)},
      {"a good value later does not undo a bad one",
       {"--ustep=0", "--ustep=1"},
       invalid("0", "ustep", positive)},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(std::string{c.note} + ": " + c.args.front());
    const Result r = run("", Stdout::file, "/", c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message + "\nTry 'ohmcalc --help' for more information.\n");
    EXPECT_EQ(r.status, 2);
  }
}

// Reads from `fd` until what has arrived ends with `expected`, or a deadline passes.
// Returns everything that arrived.
std::string read_until(int fd, const std::string& expected, std::string& arrived) {
  const auto deadline = Clock::now() + std::chrono::seconds{10};
  while (!arrived.ends_with(expected)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "waited in vain for: " << expected;
      break;
    }
    std::array<char, 4096> buffer{};
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) {
      ADD_FAILURE() << "output ended while waiting for: " << expected;
      break;
    }
    arrived.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return arrived;
}

// A reader that has gone away ends the program at once by SIGPIPE, with no message, as it
// ends any filter: before the first byte was read, after some output was read (the reader
// of `ohmcalc < readings.txt | head -2`), and when the parent ignored SIGPIPE, which the
// program inherits.
TEST(EndToEnd, ReaderThatHasGoneEndsTheProgramQuietly) {
  std::string many_cycles;
  for (int n = 0; n < 20'000; ++n) many_cycles += "2 4 3 2\n";
  const int by_sigpipe = 128 + SIGPIPE;
  {
    SCOPED_TRACE("the reader closed the pipe before the program began");
    const Result r = run("2 4 3 2\n-1\n", Stdout::broken_pipe);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, by_sigpipe);
  }
  {
    SCOPED_TRACE("the parent ignores SIGPIPE");
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const Result r = run("2 4 3 2\n-1\n", Stdout::broken_pipe);
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, by_sigpipe);
  }
  {
    SCOPED_TRACE("the reader read the first bytes, then went away");
    const TempFile in{many_cycles};
    const TempFile err;
    std::array<int, 2> pipe_fds{};
    ASSERT_EQ(::pipe(pipe_fds.data()), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(::open(in.path().c_str(), O_RDONLY), STDIN_FILENO);
      ::dup2(pipe_fds[1], STDOUT_FILENO);
      ::dup2(::open(err.path().c_str(), O_WRONLY), STDERR_FILENO);
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      ::execl(program, program, nullptr);
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    std::string arrived;
    read_until(pipe_fds[0], P1, arrived);
    ::close(pipe_fds[0]);
    EXPECT_EQ(wait_with_deadline(pid), by_sigpipe);
    EXPECT_EQ(err.read(), "");
    EXPECT_TRUE(arrived.starts_with("\n" + P1)) << arrived;
  }
}

// On a terminal each prompt is on the screen while the program waits for its answer, and
// numbers typed on one line answer the following prompts.
TEST(EndToEnd, TerminalShowsEachPromptBeforeWaiting) {
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(program, program, nullptr);
    ::_exit(127);
  }
  std::string screen;
  for (const auto& [prompt, typed] :
       {std::pair{P1, "2\n"}, {P2, "4\n"}, {P3, "3\n"}, {P4, "2\n"}}) {
    read_until(terminal, prompt, screen);
    send(terminal, typed);
  }
  read_until(terminal, "\r\n\r\n" + P1, screen);
  send(terminal, "20 14 30 4\n");
  read_until(terminal, "13.076697\r\n\r\n" + P1, screen);
  send(terminal, "-1\n");
  read_until(terminal, "-1\r\n\r\n", screen);
  EXPECT_EQ(wait_with_deadline(pid), 0);
  ::close(terminal);

  std::string report2_on_screen = report2;
  for (std::size_t at = report2_on_screen.find('\n'); at != std::string::npos;
       at = report2_on_screen.find('\n', at + 2)) {
    report2_on_screen.replace(at, 1, "\r\n");
  }
  EXPECT_EQ(screen.substr(screen.find("20 14 30 4")),
            "20 14 30 4\r\n" + P2 + P3 + P4 + report2_on_screen + "\r\n" + P1 + "-1\r\n\r\n");
  EXPECT_TRUE(screen.starts_with("\r\n" + P1 + "2\r\n" + P2 + "4\r\n" + P3 + "3\r\n" + P4 +
                                 "2\r\n U'=3.000000"))
      << screen;
}

// The program on a pseudo-terminal, with the terminal's far end kept open here so that its
// settings can be read; standard output goes to `stdout_path` instead if one is given.
class Pty {
 public:
  explicit Pty(const char* stdout_path = nullptr, void (*setup)(termios&) = nullptr,
               std::vector<const char*> args = {}) {
    args.insert(args.begin(), program);
    args.push_back(nullptr);
    EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    if (setup != nullptr) {
      termios settings{};
      ::tcgetattr(slave_, &settings);
      setup(settings);
      ::tcsetattr(slave_, TCSANOW, &settings);
    }
    before_ = settings();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(master_);
      ::login_tty(slave_);
      if (stdout_path != nullptr) ::dup2(::open(stdout_path, O_WRONLY), STDOUT_FILENO);
      ::execv(program, const_cast<char* const*>(args.data()));
      ::_exit(127);
    }
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty() {
    ::close(master_);
    ::close(slave_);
  }

  // Waits until `text` arrives after what the last expect() found.
  void expect(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds{10};
    for (;;) {
      const std::size_t at = screen_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{master_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        ADD_FAILURE() << "waited in vain for: " << text << "\nscreen: " << screen_;
        return;
      }
      std::array<char, 4096> buffer{};
      const ssize_t n = ::read(master_, buffer.data(), buffer.size());
      if (n <= 0) {
        ADD_FAILURE() << "output ended while waiting for: " << text;
        return;
      }
      screen_.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  void type(const std::string& keys) const { send(master_, keys); }
  [[nodiscard]] int status() const { return wait_with_deadline(pid_); }
  [[nodiscard]] const std::string& screen() const { return screen_; }
  [[nodiscard]] termios settings() const {
    termios now{};
    EXPECT_EQ(::tcgetattr(slave_, &now), 0);
    return now;
  }
  [[nodiscard]] const termios& before() const { return before_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string screen_;
  std::size_t seen_ = 0;
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// Each row is typed at the first prompt, and 4 3 2 answer the rest; the report's first line
// shows the edited reading times 1.5.
TEST(EndToEnd, TerminalEditsTheLine) {
  struct Edit {
    const char* note;
    std::string keys;
    std::string U1;
  };
  const std::vector<Edit> edits{
      {"Left, then a digit", "45\x1b[D1\r", "622.500000"},             // 415
      {"Left twice, Right", "12\x1b[D\x1b[D\x1b[C3\r", "198.000000"},  // 132
      {"Backspace",
       "125\x7f"
       "4\r",
       "186.000000"},                                       // 124
      {"Delete", "125\x1b[D\x1b[D\x1b[3~\r", "22.500000"},  // 15
      {"Home", "25\x1b[H1\r", "187.500000"},                // 125
      {"Ctrl-A and Ctrl-E",
       "7\x01"
       "6\x05"
       "8\r",
       "1017.000000"},                                                         // 678
      {"End", "2\x1b[H1\x1b[F3\r", "184.500000"},                              // 123
      {"Ctrl-D deletes inside a line", "123\x1b[D\x1b[D\x04\r", "19.500000"},  // 13
  };
  Pty terminal;
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.note);
    terminal.expect("\r\n" + P1);
    terminal.type(e.keys);
    terminal.expect(P2);
    terminal.type("4 3 2\r");
    terminal.expect(" U'=" + e.U1 + " (+/-) 1.500000\r\n");
  }
  terminal.expect("\r\n" + P1);
  terminal.type("-1\r");
  EXPECT_EQ(terminal.status(), 0);
}

// Up recalls the lines typed before, the latest first.
TEST(EndToEnd, TerminalRecallsEarlierLines) {
  Pty terminal;
  terminal.expect(P1);
  terminal.type("2 4 3 2\r");
  terminal.expect("\r\n" + P1);
  terminal.type("20 14 30 4\r");
  terminal.expect("13.076697\r\n\r\n" + P1);
  terminal.type("\x1b[A\x1b[A\r");
  terminal.expect("35.178118\r\n\r\n" + P1);
  terminal.type("\x1b[A\x1b[A\x1b[A\x1b[B\r");  // back three lines, forward one
  terminal.expect("13.076697\r\n\r\n" + P1);
  terminal.type("-1\r");
  EXPECT_EQ(terminal.status(), 0);
}

// An empty line shows the prompt again on the next line; Ctrl-D on an empty line ends the
// run as the end of input does, leaving the screen as it would be without editing, and
// reports the reading it leaves unused; at a terminal the status stays 0.
TEST(EndToEnd, TerminalEmptyLineRepromptsAndCtrlDEnds) {
  Pty terminal;
  terminal.expect(P1);
  terminal.type("\r");
  terminal.expect("\r\n" + P1);
  terminal.type("2\r");
  terminal.expect(P2);
  terminal.type("  \r");
  terminal.expect("  \r\n" + P2);
  terminal.type("\x04");
  EXPECT_EQ(terminal.status(), 0);
  terminal.expect("\r\n");
  terminal.expect("ohmcalc: the input ended inside a cycle; U' dropped\r\n");
  EXPECT_EQ(terminal.screen(), "\r\n" + P1 + "\r\n" + P1 + "2\r\n" + P2 + "  \r\n" + P2 +
                                   "\r\nohmcalc: the input ended inside a cycle; U' dropped\r\n");
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.before()));
}

// Ctrl-C ends the run by SIGINT and leaves the terminal's settings as they were, even
// settings that the line editor would change (here: no echo of control characters).
TEST(EndToEnd, TerminalCtrlCRestoresTheSettings) {
  Pty terminal{nullptr, [](termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL); }};
  terminal.expect(P1);
  terminal.type("2\r");
  terminal.expect(P2);
  terminal.type("4");
  terminal.expect("4");
  EXPECT_FALSE(same_settings(terminal.settings(), terminal.before()));  // editing
  terminal.type("\x03");
  EXPECT_EQ(terminal.status(), 128 + SIGINT);
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.before()));
}

// At a terminal messages name no place, and a word of leaving hears how a run ends.
TEST(EndToEnd, TerminalMessagesHaveNoPlaceAndHintAtLeaving) {
  Pty terminal;
  terminal.expect(P1);
  terminal.type("quit\r");
  terminal.expect(
      "quit\r\nohmcalc: expected a number, got \"quit\" (a negative reading or Ctrl-D ends the "
      "run); rest of the line skipped\r\n" +
      P1);
  terminal.type("2\r");
  terminal.expect("2\r\n" + P2);
  terminal.type("x 7\r");
  terminal.expect("x 7\r\nohmcalc: expected a number, got \"x\"; rest of the line skipped\r\n" +
                  P2);
  terminal.type("-1\r");
  EXPECT_EQ(terminal.status(), 0);
}

// A slip in a line that holds a whole cycle drops that cycle at a terminal too, and the
// cycle is asked for again from U'; the person saw it, so the status stays 0 and no count
// follows.
TEST(EndToEnd, TerminalSlipInALineOfACycleDropsIt) {
  Pty terminal;
  terminal.expect(P1);
  terminal.type("2 4 3 2o\r");
  terminal.expect("2 4 3 2o\r\n" + P2 + P3 + P4 +
                  "ohmcalc: expected a number, got \"2o\"; cycle dropped (U', I', U'' of this "
                  "line)\r\n\r\n" +
                  P1);
  terminal.type("2 4 3 2\r");
  terminal.expect("2 4 3 2\r\n" + P2 + P3 + P4 + " U'=3.000000 (+/-) 1.500000\r\n");
  terminal.expect("rv=45.000000 (+/-) 35.178118\r\n\r\n" + P1);
  terminal.type("-1\r");
  EXPECT_EQ(terminal.status(), 0);
  terminal.expect("-1\r\n\r\n");
  EXPECT_TRUE(terminal.screen().ends_with("-1\r\n\r\n")) << terminal.screen();
  EXPECT_EQ(terminal.screen().find("refused"), std::string::npos) << terminal.screen();
}

// Rounded results typed at a terminal keep their prompts.
TEST(EndToEnd, TerminalRoundedResultsKeepTheirPrompts) {
  Pty terminal{nullptr, nullptr, {"--format=rounded"}};
  terminal.expect("\r\n" + P1);
  terminal.type("2 4 3 2\r");
  terminal.expect("2 4 3 2\r\n" + P2 + P3 + P4 + "  U' = 3.0 +/- 1.5 V\r\n");
  terminal.expect("  rv = 45 +/- 35 Ohm\r\n\r\n" + P1);
  terminal.type("-1\r");
  EXPECT_EQ(terminal.status(), 0);
}

// With standard output not a terminal there is no editing: the bytes typed are read as
// they come (the Left arrow's included), and no hint is given; input at a terminal still
// names no place.
TEST(EndToEnd, TerminalInputToAFileIsNotEdited) {
  const TempFile out;
  Pty terminal{out.path().c_str()};
  terminal.type("45\x1b[D1\r");
  terminal.expect("ohmcalc: expected a number, got \"45\\x1b[D1\"; rest of the line skipped\r\n");
  terminal.type("quit\r");
  terminal.expect("ohmcalc: expected a number, got \"quit\"; rest of the line skipped\r\n");
  terminal.type("-1\r");
  EXPECT_EQ(terminal.status(), 0);
  EXPECT_EQ(out.read(), "\n" + P1 + P1 + P1 + "\n");
}

// A driver on pipes that waits for each prompt before it answers must never deadlock,
// although output to a pipe is buffered.
TEST(EndToEnd, PipeDriverGetsEachPromptBeforeAnswering) {
  std::array<int, 2> to_program{};
  std::array<int, 2> from_program{};
  ASSERT_EQ(::pipe(to_program.data()), 0);
  ASSERT_EQ(::pipe(from_program.data()), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_program[0], STDIN_FILENO);
    ::dup2(from_program[1], STDOUT_FILENO);
    for (const int fd : {to_program[0], to_program[1], from_program[0], from_program[1]}) {
      ::close(fd);
    }
    ::execl(program, program, nullptr);
    ::_exit(127);
  }
  ::close(to_program[0]);
  ::close(from_program[1]);
  std::string arrived;
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (const auto& [prompt, answer] :
         {std::pair{P1, "2\n"}, {P2, "4\n"}, {P3, "3\n"}, {P4, "2\n"}}) {
      read_until(from_program[0], prompt, arrived);
      send(to_program[1], answer);
    }
  }
  read_until(from_program[0], P1, arrived);
  send(to_program[1], "-1\n");
  ::close(to_program[1]);
  read_until(from_program[0], P1 + "\n", arrived);
  EXPECT_EQ(wait_with_deadline(pid), 0);
  ::close(from_program[0]);
  EXPECT_EQ(arrived, "\n" + prompts + report1 + "\n" + prompts + report1 + "\n" + prompts +
                         report1 + "\n" + P1 + "\n");
}

const std::string csv_header =
    "run,started,cycle,first_line,last_line,U1,dU1,I1,dI1,U2,dU2,I2,dI2,i,di,u,du,R,dR,P,dP,ra,"
    "dra,rv,drv,ustep,istep,izero,sources\r\n";
// The header of an ohmcalc from before the run and bench columns.
const std::string old_csv_header =
    "cycle,first_line,last_line,U1,dU1,I1,dI1,U2,dU2,I2,dI2,i,di,u,du,R,dR,P,dP,ra,dra,rv,drv\r\n";
// The fields that end every row of a run on the default bench.
const std::string default_bench = ",1.5,0.05,6,U1:1.5;I1:0.05;U2:1.5;I2:0.05\r\n";
// The csv row of the first worked example after its run and counts, as the shortest forms of
// its doubles (drv, a sum of three squares, as Python evaluates the same sum:
// 35.17811819867573).
const std::string example_row =
    "3,1.5,0.5,0.05,4.5,1.5,0.4,0.05,0.19999999999999996,0.128062484748657,0.5,"
    "0.9013878188659973,9,3.132091952673165,0.1111111111111111,0.038667801884853886,3,"
    "4.253234063627348,45.00000000000001,35.17811819867573" +
    default_bench;

// The csv output `csv` with the run and started fields taken off each row after the header,
// each checked for its form: 8 lowercase hexadecimal digits, and a time in UTC, ISO 8601 to
// the second. Each row's run is appended to `runs`. Output that does not begin with the
// csv header is returned as it is.
[[nodiscard]] std::string unstamped(const std::string& csv,
                                    std::vector<std::string>* runs = nullptr) {
  if (!csv.starts_with(csv_header)) return csv;
  static const std::regex stamp{
      "([0-9a-f]{8}),([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z),"};
  std::string text = csv_header;
  std::istringstream lines{csv.substr(csv_header.size())};
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, stamp, std::regex_constants::match_continuous)) {
      ADD_FAILURE() << "a row without its run and start time: " << line;
      return csv;
    }
    if (runs != nullptr) runs->push_back(m[1]);
    (text += m.suffix().str()) += '\n';
  }
  if (!csv.ends_with('\n')) text.pop_back();
  return text;
}

// The output of a run without the marks that differ from run to run: the run's identifier
// and start time at the head of each csv row and json object.
[[nodiscard]] std::string unmarked(const std::string& text) {
  static const std::regex mark{
      R"((\n)[0-9a-f]{8},[-0-9T:]{19}Z,|"run":"[0-9a-f]{8}","started":"[-0-9T:]{19}Z",)"};
  return std::regex_replace(text, mark, "$1");
}

TEST(EndToEnd, RecordAppendsRowsAcrossRunsWithOneHeader) {
  const TempFile record;  // exists and is empty, so it gets the header
  const std::string option = "--record=" + record.path();
  const Result first = run("2 4 3 2\n-1\n", Stdout::file, nullptr, {option.c_str()});
  EXPECT_EQ(first.out, example_run);  // the screen is unchanged
  EXPECT_EQ(first.status, 0);
  const Result second =
      run("\n2 4\n3 2\n2 4 3 2\n", Stdout::file, nullptr, {"--format=rounded", option.c_str()});
  EXPECT_EQ(second.status, 0);
  std::vector<std::string> runs;
  EXPECT_EQ(unstamped(record.read(), &runs),
            csv_header + "1,1,1," + example_row + "1,2,3," + example_row + "2,4,4," + example_row);
  // The two runs are told apart by their identifiers, drawn anew each run (two of 2^32).
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_NE(runs[0], runs[1]);
  EXPECT_EQ(runs[1], runs[2]);
}

// Runs the program on pipes with `args`, answers `cycles` worked-example cycles, and kills
// it with SIGKILL once it asks for the next one.
void kill_after_cycles(int cycles, std::vector<const char*> args) {
  std::array<int, 2> to_program{};
  std::array<int, 2> from_program{};
  ASSERT_EQ(::pipe(to_program.data()), 0);
  ASSERT_EQ(::pipe(from_program.data()), 0);
  args.insert(args.begin(), program);
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_program[0], STDIN_FILENO);
    ::dup2(from_program[1], STDOUT_FILENO);
    for (const int fd : {to_program[0], to_program[1], from_program[0], from_program[1]}) {
      ::close(fd);
    }
    ::execv(program, const_cast<char* const*>(args.data()));
    ::_exit(127);
  }
  ::close(to_program[0]);
  ::close(from_program[1]);
  std::string arrived;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    read_until(from_program[0], P1, arrived);
    send(to_program[1], "2 4 3 2\n");
    arrived.clear();
  }
  read_until(from_program[0], "\n\n" + P1, arrived);
  ::kill(pid, SIGKILL);
  EXPECT_EQ(wait_with_deadline(pid), 128 + SIGKILL);
  ::close(to_program[1]);
  ::close(from_program[0]);
}

TEST(EndToEnd, RecordKeepsEveryCycleOfAKilledRun) {
  const TempFile record;
  const std::string option = "--record=" + record.path();
  kill_after_cycles(3, {option.c_str()});
  EXPECT_EQ(unstamped(record.read()),
            csv_header + "1,1,1," + example_row + "2,2,2," + example_row + "3,3,3," + example_row);
}

TEST(EndToEnd, RecordFileThatCannotBeOpenedStopsBeforeAnythingIsRead) {
  struct Row {
    const char* note;
    const char* option;
    std::string err;
  };
  const std::vector<Row> rows{
      {"a directory", "--record=/", "ohmcalc: cannot open the record file '/': Is a directory\n"},
      {"a missing directory", "--record=/nonexistent-ohmcalc/runs.csv",
       "ohmcalc: cannot open the record file '/nonexistent-ohmcalc/runs.csv': No such file or "
       "directory\n"},
  };
  const TempFile input{"2 4 3 2\n-1\n"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    // The program's standard input shares this file offset, so any read would move it.
    const int in_fd = ::open(input.path().c_str(), O_RDONLY);
    const TempFile out;
    const TempFile err;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in_fd, STDIN_FILENO);
      ::dup2(::open(out.path().c_str(), O_WRONLY), STDOUT_FILENO);
      ::dup2(::open(err.path().c_str(), O_WRONLY), STDERR_FILENO);
      ::execl(program, program, row.option, nullptr);
      ::_exit(127);
    }
    EXPECT_EQ(wait_with_deadline(pid), 1);
    EXPECT_EQ(::lseek(in_fd, 0, SEEK_CUR), 0);
    ::close(in_fd);
    EXPECT_EQ(out.read(), "");
    EXPECT_EQ(err.read(), row.err);
  }
}

// Rows of other columns would make the record a ragged table: a file that does not begin
// with this run's header is refused before anything is read, and left as it was.
TEST(EndToEnd, RecordOfOtherColumnsIsRefused) {
  struct Row {
    const char* note;
    std::string content;
    std::vector<const char*> args;
    bool older = false;  // a record of an ohmcalc from before the run and bench columns
  };
  const std::vector<Row> rows{
      {"a file that is not a record", "hello\n", {}},
      {"a record without the check's columns, for a run with --check",
       csv_header + "1,1,1," + example_row,
       {"--check", "--seed=1"}},
      {"a record without the budget's columns, for a run with --budget",
       csv_header + "1,1,1," + example_row,
       {"--budget"}},
      {"a record with the budget's columns, for a run without",
       std::regex_replace(csv_header, std::regex{",ustep,"}, ",i_u_U1,ustep,"),
       {}},
      {"a record without the bench's columns",
       csv_header.substr(0, csv_header.find(",ustep")) + "\r\n",
       {}},
      {"a header cut short", csv_header.substr(0, 20), {}},
      {"a header without its CR, as an editor may have saved it",
       csv_header.substr(0, csv_header.size() - 2) + "\n",
       {}},
      {"an old record",
       old_csv_header + "1,1,1," + example_row.substr(0, example_row.find(",1.5,0.05,6,")) + "\r\n",
       {},
       true},
      {"an old record with the check's columns, for a run with --check",
       old_csv_header.substr(0, old_csv_header.size() - 2) + ",i_mc_mean\r\n",
       {"--check", "--seed=1"},
       true},
      {"an old header alone", old_csv_header, {"--format=csv"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    const TempFile record{row.content};
    const std::string option = "--record=" + record.path();
    std::vector<const char*> args = row.args;
    args.push_back(option.c_str());
    const Result r = run("2 4 3 2\n-1\n", Stdout::file, nullptr, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // An older record is refused as well, and the message says where to read how to
    // convert it.
    const std::string why =
        row.older ? "' has the columns of an older ohmcalc, without run, started and the "
                    "bench; convert it as \"Record files\" in the README "
                    "(share/doc/ohmcalc/README.md) shows, or record this run in another file\n"
                  : "' does not begin with the csv header of this run's columns; record this "
                    "run in another file\n";
    EXPECT_EQ(r.err, "ohmcalc: the record file '" + record.path() + why);
    EXPECT_EQ(record.read(), row.content);
  }
}

TEST(EndToEnd, RecordWriteErrorEndsTheRunWithStatusOne) {
  const Result r = run("2 4 3 2\n-1\n", Stdout::file, nullptr, {"--record=/dev/full"});
  EXPECT_EQ(r.out, "\n");
  EXPECT_EQ(r.err, "ohmcalc: cannot write the record file '/dev/full': No space left on device\n");
  EXPECT_EQ(r.status, 1);
}

TEST(EndToEnd, SummaryWithCsvIsAUsageError) {
  const Result r = run("2 4 3 2\n-1\n", Stdout::file, nullptr, {"--format=csv", "--summary"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "ohmcalc: --summary does not go with --format=csv, whose output is one table; "
            "--format=json gives the rows and the summary\n"
            "Try 'ohmcalc --help' for more information.\n");
  EXPECT_EQ(r.status, 2);
}

// With standard input at a terminal, a data format's prompts go to standard error there,
// and standard output holds the data alone.
TEST(EndToEnd, DataFormatPromptsGoToTheTerminalOnStandardError) {
  const TempFile out;
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(::open(out.path().c_str(), O_WRONLY), STDOUT_FILENO);
    ::execl(program, program, "--format=csv", nullptr);
    ::_exit(127);
  }
  std::string screen;
  for (const auto& [prompt, typed] :
       {std::pair{P1, "2\n"}, {P2, "4\n"}, {P3, "3\n"}, {P4, "2\n"}}) {
    read_until(terminal, prompt, screen);
    send(terminal, typed);
  }
  read_until(terminal, "\r\n\r\n" + P1, screen);
  send(terminal, "-1\n");
  read_until(terminal, "-1\r\n\r\n", screen);
  EXPECT_EQ(wait_with_deadline(pid), 0);
  ::close(terminal);
  EXPECT_EQ(screen, "\r\n" + P1 + "2\r\n" + P2 + "4\r\n" + P3 + "3\r\n" + P4 + "2\r\n\r\n" + P1 +
                        "-1\r\n\r\n");
  EXPECT_EQ(unstamped(out.read()), csv_header + "1,1,4," + example_row);  // one reading per line
}

// The csv row of 20 14 30 4 after its run and counts, the shortest forms of the doubles
// that Python computes with the formulas of arithmetic/quantities.hpp in their order.
const std::string second_row =
    "30,1.5,1,0.05,45,1.5,0.5,0.05,0.5,0.05590169943749475,0.5,0.09013878188659974,45,"
    "2.704163456597992,0.022222222222222223,0.001335389361282959,15,2.25,90,13.076696830622021" +
    default_bench;

// Runs the program with `input` written to a pipe on standard input, which is then closed.
Result run_piped(const std::string& input, std::vector<const char*> args) {
  const TempFile out;
  const TempFile err;
  std::array<int, 2> to_program{};
  EXPECT_EQ(::pipe(to_program.data()), 0);
  args.insert(args.begin(), program);
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_program[0], STDIN_FILENO);
    ::dup2(::open(out.path().c_str(), O_WRONLY), STDOUT_FILENO);
    ::dup2(::open(err.path().c_str(), O_WRONLY), STDERR_FILENO);
    ::close(to_program[0]);
    ::close(to_program[1]);
    ::execv(program, const_cast<char* const*>(args.data()));
    ::_exit(127);
  }
  ::close(to_program[0]);
  send(to_program[1], input);
  ::close(to_program[1]);
  const int status = wait_with_deadline(pid);
  return {out.read(), err.read(), status};
}

// Slips in input that is not typed: the rows and the messages, and exit status 1 once any
// reading was refused or any cycle dropped (the run still goes to its end). "FILE" in a
// message stands for the operand's path.
TEST(EndToEnd, SlipsInBatchInput) {
  enum class From { operand, stdin_file, pipe };
  struct Row {
    const char* note;
    From from;
    std::vector<const char*> args;
    std::string input;
    std::string out;
    std::string err;
    int status;
  };
  const std::string typo = "2 4 3 2o\n20 14 30 4\n2 4 3 2\n";
  const std::string dropped_1 =
      ":1: expected a number, got \"2o\"; cycle dropped (U', I', U'' of line 1)\n"
      "ohmcalc: 1 reading refused, 1 cycle dropped\n";
  const std::vector<Row> rows{
      {"one cycle per line, a slip in line 1: two rows, for lines 2 and 3",
       From::operand,
       {"--format=csv"},
       typo,
       csv_header + "1,2,2," + second_row + "2,3,3," + example_row,
       "ohmcalc: FILE" + dropped_1,
       1},
      {"the same on a pipe, classic: the dropped cycle's prompts, then two reports",
       From::pipe,
       {},
       typo,
       "\n" + prompts + "\n" + prompts + report2 + "\n" + prompts + report1 + "\n" + P1 + "\n",
       "ohmcalc: <stdin>" + dropped_1,
       1},
      {"one reading per line: the refused one is asked for again",
       From::stdin_file,
       {},
       "2\n4\nx\n3\n2\n-1\n",
       "\n" + P1 + P2 + P3 + P3 + P4 + report1 + "\n" + P1 + "\n",
       "ohmcalc: <stdin>:3: expected a number, got \"x\"; rest of the line skipped\n" + one_refused,
       1},
      {"a slip on the line that ends a cycle begun earlier: asked again, the cycle kept",
       From::stdin_file,
       {"--format=csv"},
       "2 4\n3 2o\n2\n20 14 30 4\n",
       csv_header + "1,1,3," + example_row + "2,4,4," + second_row,
       "ohmcalc: <stdin>:2: expected a number, got \"2o\"; rest of the line skipped\n" +
           one_refused,
       1},
      {"the end of a file inside a cycle",
       From::operand,
       {},
       "2 4 3 2\n2 4\n",
       "\n" + prompts + report1 + "\n" + P1 + P2 + P3 + "\n",
       "ohmcalc: FILE:2: the input ended inside a cycle; U' and I' dropped\n"
       "ohmcalc: 1 cycle dropped\n",
       1},
      {"the end of a pipe inside a cycle, no line end",
       From::pipe,
       {},
       "2\n4\n3",
       "\n" + prompts + "\n",
       "ohmcalc: <stdin>:3: the input ended inside a cycle; U', I' and U'' dropped\n"
       "ohmcalc: 1 cycle dropped\n",
       1},
      {"--strict: the first slip ends the run as before, with no count",
       From::stdin_file,
       {"--strict"},
       typo,
       "\n" + prompts + "\n",
       "ohmcalc: <stdin>:1: expected a number, got \"2o\"; run stopped (--strict)\n",
       1},
      {"--strict: the end inside a cycle is reported as without it",
       From::pipe,
       {"--strict"},
       "2 4 3 2\n2\n",
       "\n" + prompts + report1 + "\n" + P1 + P2 + "\n",
       "ohmcalc: <stdin>:2: the input ended inside a cycle; U' dropped\n"
       "ohmcalc: 1 cycle dropped\n",
       1},
      {"rounded results in a file: no prompts, no trace of the dropped cycle",
       From::stdin_file,
       {"--format=rounded"},
       "2 4 3 2\n2 4 3 x\n2 4 3 2\n-1\n",
       "\n" + support::rounded1 + "\n" + support::rounded1,
       "ohmcalc: <stdin>:2: expected a number, got \"x\"; cycle dropped (U', I', U'' of line "
       "2)\nohmcalc: 1 reading refused, 1 cycle dropped\n",
       1},
      {"a clean file: status 0, no count",
       From::operand,
       {"--format=rounded"},
       "2 4 3 2\n",
       "\n" + support::rounded1,
       "",
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    const TempFile operand{row.input};
    std::vector<const char*> args = row.args;
    Result r;
    switch (row.from) {
      case From::operand:
        args.push_back(operand.path().c_str());
        r = run("", Stdout::file, nullptr, args);
        break;
      case From::stdin_file:
        r = run(row.input, Stdout::file, nullptr, args);
        break;
      case From::pipe:
        r = run_piped(row.input, args);
        break;
    }
    std::string err = row.err;
    for (std::size_t at = err.find("FILE:"); at != std::string::npos; at = err.find("FILE:", at)) {
      err.replace(at, 4, operand.path());
      at += operand.path().size();
    }
    EXPECT_EQ(unstamped(r.out), row.out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, row.status);
  }
}

// The lines of a run's output that begin with `prefix`.
[[nodiscard]] std::vector<std::string> lines_starting(const std::string& text,
                                                      const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines{text};
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

// A cap of 30 blocks: enough for the worked example's verdicts, whose intervals would take
// 10^7 trials to settle.
TEST(EndToEnd, CheckFollowsTheReport) {
  const Result r =
      run("2 4 3 2\n-1\n", Stdout::file, nullptr, {"--check", "--seed=1", "--max-trials=300000"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The report as without the option, then for each quantity its check line and its report
  // line, and one line for the run.
  ASSERT_TRUE(r.out.starts_with("\n" + prompts + report1)) << r.out;
  const std::vector<std::string> checks = lines_starting(r.out, "check");
  const std::vector<std::string> reports = lines_starting(r.out, "report");
  ASSERT_EQ(checks.size(), 7U) << r.out;
  ASSERT_EQ(reports.size(), 6U) << r.out;
  EXPECT_EQ(r.out.substr(("\n" + prompts + report1).size()).find("check dI/I: "), 0U);
  const std::vector<std::string> labels{"dI/I", "dU/U", "   R", " 1/R", "  ra", "  rv"};
  for (std::size_t q = 0; q < labels.size(); ++q) {
    EXPECT_TRUE(checks[q].starts_with("check " + labels[q] + ": "));
    // Each report line right after its check line.
    EXPECT_NE(r.out.find(checks[q] + "\n" + reports[q] + "\n"), std::string::npos) << reports[q];
  }
  // dU/U = 0.5 +- 1.96 sqrt(13)/4 to first order: refuted, and the interval to report is the
  // Monte Carlo one, with the first-order value as its estimate (the mean does not settle).
  EXPECT_NE(checks[1].find("; linear [-1.266720, 2.266720]; not validated"), std::string::npos)
      << checks[1];
  EXPECT_TRUE(reports[1].starts_with("report dU/U = 0.500000, 95 % interval [")) << reports[1];
  EXPECT_TRUE(reports[1].ends_with("] (Monte Carlo; the first-order interval is not valid here)"))
      << reports[1];
  EXPECT_TRUE(reports[2].starts_with("report R = ")) << reports[2];
  EXPECT_TRUE(checks[6].starts_with("check: ")) << checks[6];
  EXPECT_TRUE(checks[6].ends_with(" trials, normal inputs, seed 1")) << checks[6];
  EXPECT_TRUE(r.out.ends_with(checks[6] + "\n\n" + P1 + "\n"));
}

TEST(EndToEnd, CheckIsReproducible) {
  // Two cycles of the same readings: a check depends on its readings, not on those before.
  const std::string input = "2 4 3 2\n2 4 3 2\n-1\n";
  const Result first =
      run(input, Stdout::file, nullptr, {"--check", "--seed=42", "--max-trials=100000"});
  const Result again =
      run(input, Stdout::file, nullptr, {"--seed", "42", "--check", "--max-trials=100000"});
  EXPECT_EQ(first.out, again.out);
  const std::string cycle = first.out.substr(0, (first.out.size() - P1.size() - 2) / 2);
  EXPECT_EQ(first.out, cycle + cycle + "\n" + P1 + "\n");
  // Without --seed one is drawn and printed; given back, it repeats the run.
  const Result drawn = run(input, Stdout::file, nullptr, {"--check", "--max-trials=100000"});
  const std::vector<std::string> runs = lines_starting(drawn.out, "check: ");
  ASSERT_EQ(runs.size(), 2U);
  const std::string seed = runs[0].substr(runs[0].rfind(' ') + 1);
  const std::string seed_option = "--seed=" + seed;
  const Result repeated =
      run(input, Stdout::file, nullptr, {"--check", seed_option.c_str(), "--max-trials=100000"});
  EXPECT_EQ(repeated.out, drawn.out);
  // The uniform distribution gives other intervals.
  const Result uniform =
      run(input, Stdout::file, nullptr,
          {"--check", "--seed=42", "--distribution=uniform", "--max-trials=100000"});
  EXPECT_NE(uniform.out, first.out);
  EXPECT_NE(lines_starting(uniform.out, "check: ").at(0).find(" trials, uniform inputs, seed 42"),
            std::string::npos)
      << uniform.out;
}

// The output of a check does not depend on the threads that fill its blocks: the same bytes
// with 1, 2, 3 and 8 threads, with the budget and the summary, on cycles that stop at a look,
// at the cap and at two blocks, on benches whose sources are all normal, all uniform or
// partly exact.
TEST(EndToEnd, CheckOutputDoesNotDependOnTheThreads) {
  struct Options {
    std::vector<const char*> options;
    const char* why;
  };
  // The worked example (cut at the cap), a nearly linear cycle of large readings (decided at
  // a look), and equal currents (rv not checked).
  const std::string input = "2 4 3 2\n2000 1994 3000 994\n2 4 3 4\n-1\n";
  for (const Options& c : std::vector<Options>{
           {{"--max-trials=200000"}, "the default bench, normal inputs"},
           {{"--max-trials=250000", "--distribution=uniform"}, "uniform inputs, cap between looks"},
           {{"--max-trials=200000", "--di=0", "--distribution=uniform"},
            "exact currents, uniform voltages"},
           {{"--du=0", "--di=0"}, "exact readings: two blocks per check"},
           {{"--max-trials=100000", "--format=json", "--ustep=0.5", "--istep=0.01"},
            "another bench, in json"},
       }) {
    SCOPED_TRACE(c.why);
    std::vector<const char*> args{"--check", "--seed=11", "--budget", "--summary"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("--threads=1");
    const Result one = run(input, Stdout::file, nullptr, args);
    EXPECT_EQ(one.status, 0) << one.err;
    // The checks ran, in the classic text or in json.
    ASSERT_TRUE(one.out.find("seed 11") != std::string::npos ||
                one.out.find("\"seed\":11") != std::string::npos)
        << one.out;
    for (const char* threads : {"--threads=2", "--threads=3", "--threads=8"}) {
      SCOPED_TRACE(threads);
      args.back() = threads;
      const Result many = run(input, Stdout::file, nullptr, args);
      EXPECT_EQ(many.status, 0);
      EXPECT_EQ(many.err, one.err);
      EXPECT_EQ(unmarked(many.out), unmarked(one.out));
    }
  }
}

TEST(EndToEnd, CheckOfZeroDivisorsAndOfATinyCap) {
  const Result r =
      run("2 4 3 4\n-1\n", Stdout::file, nullptr, {"--check", "--seed=1", "--max-trials=1"});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> checks = lines_starting(r.out, "check");
  ASSERT_EQ(checks.size(), 7U) << r.out;
  EXPECT_EQ(checks[5],
            "check   rv: not checked: its first-order value or uncertainty is not finite");
  for (std::size_t q = 0; q < 5; ++q) {
    EXPECT_NE(checks[q].find("; not stabilised after 10000 trials; not settled"), std::string::npos)
        << checks[q];
  }
  EXPECT_EQ(checks[6], "check: 10000 trials, normal inputs, seed 1");
  const std::vector<std::string> reports = lines_starting(r.out, "report");
  ASSERT_EQ(reports.size(), 6U) << r.out;
  EXPECT_TRUE(reports[0].ends_with(" (Monte Carlo; no verdict within 10000 trials)")) << reports[0];
  EXPECT_EQ(reports[5],
            "report rv: not checked, its first-order value or uncertainty is not finite");
}

TEST(EndToEnd, BadCheckOptionValuesAreUsageErrors) {
  struct Bad {
    const char* option;
    const char* why;
  };
  for (const Bad& bad : std::vector<Bad>{
           {"--distribution=gauss", "not a distribution"},
           {"--distribution=", "empty"},
           {"--max-trials=0", "no trials"},
           {"--max-trials=-5", "negative"},
           {"--max-trials=1e6", "not digits only"},
           {"--max-trials=+5", "a sign"},
           {"--max-trials=18446744073709551616", "beyond 64 bits"},
           {"--seed=-1", "negative"},
           {"--seed=18446744073709551616", "beyond 64 bits"},
           {"--seed=", "empty"},
           {"--seed=0x10", "not decimal"},
           {"--seed= 1", "a blank"},
       }) {
    SCOPED_TRACE(bad.why);
    const Result r = run("2 4 3 2\n-1\n", Stdout::file, nullptr, {"--check", bad.option});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::string name = std::string{bad.option}.substr(0, std::string{bad.option}.find('='));
    EXPECT_TRUE(r.err.starts_with("ohmcalc: invalid value '")) << r.err;
    EXPECT_NE(r.err.find("' for " + name + ": "), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nTry 'ohmcalc --help' for more information.\n")) << r.err;
  }
  for (const char* good : {"--seed=0", "--seed=18446744073709551615", "--max-trials=1",
                           "--distribution=uniform", "--distribution=normal"}) {
    SCOPED_TRACE(good);
    EXPECT_EQ(run("-1\n", Stdout::file, nullptr, {"--check", good}).status, 0);
  }
}

// The worked example typed five times over: the readings' uncertainty is the instruments'
// and stays whole in the summary (u(R)^2 = (2 * 1.5)^2 + (18 * 0.05)^2 = 9.81, so u_c 3.13,
// U = 1.96 * 3.13 = 6.14), while the weighted mean, the consistency check, shrinks it by
// sqrt(5) to 1.40.
TEST(EndToEnd, RepeatedCycleIsReportedWithTheInstrumentsUncertaintyWhole) {
  std::string input;
  for (int n = 0; n < 5; ++n) input += "2 4 3 2\n";
  const Result r = run(input + "-1\n", Stdout::file, nullptr, {"--format=rounded", "--summary"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::size_t summary = r.out.find("\nsummary of 5 cycles\n");
  ASSERT_NE(summary, std::string::npos) << r.out;
  const std::string text = r.out.substr(summary + 1);
  EXPECT_NE(text.find("\nreport R = 9.0 +/- 3.1 Ohm (n = 5; Type A 0, Type B 3.1); 95 % interval "
                      "+/- 6.1 Ohm (k = 1.96)\n"),
            std::string::npos)
      << text;
  // The lines to copy come first, one per derived quantity, then the consistency check.
  EXPECT_TRUE(text.starts_with("summary of 5 cycles\nreport dI/I = ")) << text;
  const std::size_t consistency = text.find(
      "\nconsistency: weighted mean and chi2, valid only if "
      "the cycles' errors are independent\n");
  ASSERT_NE(consistency, std::string::npos) << text;
  EXPECT_GT(consistency, text.find("\nreport rv = "));
  EXPECT_NE(text.find("\n   R: n = 5, excluded = 0\n      weighted mean = 9.0 +/- 1.4 Ohm\n"),
            std::string::npos)
      << text;
  // Each report line holds the six figures; the old plain-mean line is gone.
  EXPECT_EQ(text.find("(standard error)"), std::string::npos);
}

// Each cycle's rounded report with its expanded uncertainties, k = 1.96 for 95 %: R's
// 2 * 3.132 = 6.14, 1/R's u = sqrt((2/4.5)^2 0.05^2 + (0.5/20.25)^2 1.5^2) = 0.0387, so 0.076.
TEST(EndToEnd, CoverageAddsTheExpandedUncertaintiesToEachCycle) {
  const Result r =
      run("2 4 3 2\n-1\n", Stdout::file, nullptr, {"--format=rounded", "--coverage=95"});
  EXPECT_EQ(r.status, 0);
  const std::string lines =
      "   R = 9.0 +/- 3.1 Ohm\n"
      " 1/R = 0.111 +/- 0.039 S\n"
      "  ra = 3.0 +/- 4.3 Ohm\n"
      "  rv = 45 +/- 35 Ohm\n"
      "dI/I = 0.20 +/- 0.25 (95 %, k = 1.96, first order)\n"
      "dU/U = 0.5 +/- 1.8 (95 %, k = 1.96, first order)\n"
      "   R = 9.0 +/- 6.1 Ohm (95 %, k = 1.96, first order)\n"
      " 1/R = 0.111 +/- 0.076 S (95 %, k = 1.96, first order)\n"
      "  ra = 3.0 +/- 8.3 Ohm (95 %, k = 1.96, first order)\n"
      "  rv = 45 +/- 69 Ohm (95 %, k = 1.96, first order)\n";
  EXPECT_NE(r.out.find(lines), std::string::npos) << r.out;
  // At 99 %, k = 2.576: R's 8.07 -> 8.1.
  const Result at99 =
      run("2 4 3 2\n-1\n", Stdout::file, nullptr, {"--format=rounded", "--coverage=99"});
  EXPECT_NE(at99.out.find("\n   R = 9.0 +/- 8.1 Ohm (99 %, k = 2.58, first order)\n"),
            std::string::npos)
      << at99.out;
  // Without --coverage, or with --summary (whose report has the interval), the report is
  // as before; the other formats do not take the lines.
  const Result plain = run("2 4 3 2\n-1\n", Stdout::file, nullptr, {"--format=rounded"});
  EXPECT_EQ(plain.out.find("first order"), std::string::npos);
  const std::string last_line = "  rv = 45 +/- 35 Ohm\n";
  ASSERT_NE(plain.out.find(last_line), std::string::npos);
  EXPECT_TRUE(r.out.starts_with(plain.out.substr(0, plain.out.find(last_line) + last_line.size())));
  const Result with_summary = run("2 4 3 2\n-1\n", Stdout::file, nullptr,
                                  {"--format=rounded", "--coverage=99", "--summary"});
  EXPECT_EQ(with_summary.out.find("first order"), std::string::npos);
  EXPECT_NE(with_summary.out.find("99 % interval +/- 8.1 Ohm (k = 2.58)"), std::string::npos)
      << with_summary.out;
  // The other formats take no such lines.
  for (const char* format : {"--format=classic", "--format=csv", "--format=json"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(unmarked(run("2 4 3 2\n-1\n", Stdout::file, nullptr, {format, "--coverage=99"}).out),
              unmarked(run("2 4 3 2\n-1\n", Stdout::file, nullptr, {format}).out));
  }
}

TEST(EndToEnd, BadCoverageValuesAreUsageErrors) {
  struct Bad {
    const char* option;
    const char* why;
  };
  for (const Bad& bad : std::vector<Bad>{
           {"--coverage=0", "no probability"},
           {"--coverage=100", "certainty, an infinite interval"},
           {"--coverage=-5", "negative"},
           {"--coverage=150", "above 100"},
           {"--coverage=95%", "a percent sign"},
           {"--coverage=nan", "not a number"},
           {"--coverage=inf", "infinite"},
           {"--coverage=", "empty"},
           {"--coverage=abc", "a word"},
       }) {
    SCOPED_TRACE(bad.why);
    const Result r = run("2 4 3 2\n-1\n", Stdout::file, nullptr, {"--summary", bad.option});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ohmcalc: invalid value '" +
                         std::string{bad.option}.substr(std::string_view{"--coverage="}.size()) +
                         "' for --coverage: expected a percentage above 0 and below 100\n"
                         "Try 'ohmcalc --help' for more information.\n");
  }
  const Result missing = run("-1\n", Stdout::file, nullptr, {"--coverage"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "ohmcalc: option '--coverage' requires an argument\n"
            "Try 'ohmcalc --help' for more information.\n");
  // 0.95 is a percentage too, if an odd one (k = 0.0119).
  for (const char* good :
       {"--coverage=50", "--coverage=99.9999", "--coverage=+68.27", "--coverage=0.95"}) {
    SCOPED_TRACE(good);
    EXPECT_EQ(run("2 4 3 2\n-1\n", Stdout::file, nullptr, {"--summary", good}).status, 0);
  }
}

// The number after "key": in a json line, or after the column `key` in a csv table of one
// header and rows; NaN where there is none.
[[nodiscard]] double json_number(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  const std::size_t at = line.find(tag);
  double x = std::nan("");
  if (at == std::string::npos) return x;
  const char* begin = line.data() + at + tag.size();
  std::from_chars(begin, line.data() + line.size(), x);
  return x;
}

[[nodiscard]] std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::istringstream stream{text};
  for (std::string field; std::getline(stream, field, separator);) fields.push_back(field);
  return fields;
}

[[nodiscard]] double csv_number(const std::string& header, const std::string& row,
                                const std::string& column) {
  const std::vector<std::string> names = split(header, ',');
  const std::vector<std::string> fields = split(row, ',');
  const auto at = std::find(names.begin(), names.end(), column);
  double x = std::nan("");
  if (at == names.end() || fields.size() != names.size()) return x;
  const std::string& field = fields.at(static_cast<std::size_t>(at - names.begin()));
  std::from_chars(field.data(), field.data() + field.size(), x);
  return x;
}

// The worked example with the voltmeter's 1.37 V split into 0.433 V of each reading's own
// and 1.3 V common to both: var(U) = 0.433^2 + 1.3^2, cov(U', U'') = 1.3^2, var(I) = 0.05^2,
// and each uncertainty is sqrt(sum c_r c_t cov(x_r, x_t)) with the partial derivatives by
// hand; rounded, ra = 3.0 +/- 1.3 Ohm and dU/U = 0.50 +/- 0.34 (3.9 and 0.82 when all of
// the 1.37 V is each reading's own).
TEST(EndToEnd, WorkedExampleWithASharedVoltmeterOffset) {
  const std::vector<const char*> split_bench{"--du=0.433", "--du-shared=1.3"};
  std::vector<const char*> args = split_bench;
  args.push_back("--format=rounded");
  const Result rounded = run("2 4 3 2\n-1\n", Stdout::file, nullptr, args);
  EXPECT_EQ(rounded.status, 0);
  // Rounded results written to a file have no prompts, an empty line before each report.
  EXPECT_EQ(rounded.out,
            "\n"
            "  U' = 3.0 +/- 1.4 V\n"
            "  I' = 0.500 +/- 0.050 A\n"
            " U'' = 4.5 +/- 1.4 V\n"
            " I'' = 0.400 +/- 0.050 A\n"
            "dI/I = 0.20 +/- 0.13\n"
            "dU/U = 0.50 +/- 0.34\n"
            "   R = 9.0 +/- 2.9 Ohm\n"
            " 1/R = 0.111 +/- 0.036 S\n"
            "  ra = 3.0 +/- 1.3 Ohm\n"
            "  rv = 45 +/- 35 Ohm\n");

  args.back() = "--format=json";
  const Result json = run("2 4 3 2\n-1\n", Stdout::file, nullptr, args);
  EXPECT_EQ(json.status, 0);
  const double U1 = 3;
  const double I1 = 0.5;
  const double U2 = 4.5;
  const double I2 = 0.4;
  const double vU = 0.433 * 0.433 + 1.3 * 1.3;
  const double cU = 1.3 * 1.3;
  const double vI = 0.05 * 0.05;
  // u^2 for partial derivatives a, b with respect to U', U'' and c, d to I', I''.
  const auto u = [&](double a, double b, double c, double d) {
    return std::sqrt(a * a * vU + b * b * vU + 2 * a * b * cU + (c * c + d * d) * vI);
  };
  const double dI = I1 - I2;
  struct Figure {
    const char* key;
    double expected;
  };
  for (const Figure& f : std::vector<Figure>{
           {"dU1", u(1, 0, 0, 0)},
           {"dU2", u(0, 1, 0, 0)},
           {"dI1", u(0, 0, 1, 0)},
           {"di", u(0, 0, I2 / (I1 * I1), -1 / I1)},
           {"du", u(-U2 / (U1 * U1), 1 / U1, 0, 0)},
           {"dR", u(0, 1 / I1, -U2 / (I1 * I1), 0)},
           {"dP", u(0, -I1 / (U2 * U2), 1 / U2, 0)},
           {"dra", u(-1 / I1, 1 / I1, -(U2 - U1) / (I1 * I1), 0)},
           {"drv", u(0, 1 / dI, -U2 / (dI * dI), U2 / (dI * dI))},
       }) {
    SCOPED_TRACE(f.key);
    EXPECT_NEAR(json_number(json.out, f.key), f.expected, 1e-12 * f.expected) << json.out;
  }
  EXPECT_NEAR(json_number(json.out, "dra"), 1.26, 0.005);
  EXPECT_NEAR(json_number(json.out, "du"), 0.339, 0.0005);
}

// Under a gain, a reading's uncertainty depends on the reading: every format writes each
// cycle's own, also when a cycle goes back to the readings of one before.
TEST(EndToEnd, AGainMakesEachReadingsUncertaintyItsOwn) {
  const std::string input = "2 4 3 2\n4 4 6 2\n2 4 3 2\n-1\n";
  // u(U) = sqrt(1.5^2 + (0.1 U)^2) at U' = 3, 6, 3 and U'' = 4.5, 9, 4.5.
  const std::array<double, 3> U1{3, 6, 3};
  const std::array<double, 3> U2{4.5, 9, 4.5};
  const auto uU = [](double U) { return std::sqrt(1.5 * 1.5 + 0.01 * U * U); };
  const Result classic = run(input, Stdout::file, nullptr, {"--du-gain=10%"});
  // The first line of a report follows the last prompt.
  const auto reported = [&classic](const std::string& label) {
    std::vector<std::string> found;
    for (std::size_t at = 0; (at = classic.out.find(label, at)) != std::string::npos; ++at) {
      found.push_back(classic.out.substr(at, classic.out.find('\n', at) - at));
    }
    return found;
  };
  EXPECT_EQ(reported(" U'="),
            (std::vector<std::string>{" U'=3.000000 (+/-) 1.529706", " U'=6.000000 (+/-) 1.615549",
                                      " U'=3.000000 (+/-) 1.529706"}));
  EXPECT_EQ(reported("U''="),
            (std::vector<std::string>{"U''=4.500000 (+/-) 1.566046", "U''=9.000000 (+/-) 1.749286",
                                      "U''=4.500000 (+/-) 1.566046"}));
  const Result csv = run(input, Stdout::file, nullptr, {"--du-gain=0.1", "--format=csv"});
  const std::vector<std::string> rows = split(csv.out, '\n');
  ASSERT_EQ(rows.size(), 4U) << csv.out;
  const Result json = run(input, Stdout::file, nullptr, {"--du-gain=10%", "--format=json"});
  const std::vector<std::string> lines = split(json.out, '\n');
  ASSERT_EQ(lines.size(), 3U) << json.out;
  for (std::size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_NEAR(csv_number(rows[0], rows[n + 1], "dU1"), uU(U1.at(n)), 1e-15 * uU(U1.at(n)));
    EXPECT_NEAR(csv_number(rows[0], rows[n + 1], "dU2"), uU(U2.at(n)), 1e-15 * uU(U2.at(n)));
    EXPECT_NEAR(json_number(lines[n], "dU1"), uU(U1.at(n)), 1e-15 * uU(U1.at(n)));
    EXPECT_NEAR(json_number(lines[n], "dU2"), uU(U2.at(n)), 1e-15 * uU(U2.at(n)));
    EXPECT_EQ(json_number(lines[n], "dI1"), 0.05);
  }
}

// A data sheet's sources by name in the budget and by key in the csv columns. Class 1.5 on
// 150 V in place of the readings' own errors: a shared offset of 2.25/sqrt(3) V, which
// leaves ra to the ammeter alone and moves dU/U by (1/U1 - U2/U1^2) = -1/6 per volt.
TEST(EndToEnd, BudgetNamesTheDataSheetsSources) {
  const std::vector<const char*> sheet{"--voltmeter=class=1.5,range=150", "--budget"};
  std::vector<const char*> args = sheet;
  args.push_back("--format=rounded");
  const Result r = run("2 4 3 2\n-1\n", Stdout::file, nullptr, args);
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> budget = lines_starting(r.out, "budget");
  ASSERT_EQ(budget.size(), 6U) << r.out;
  EXPECT_EQ(budget[1], "budget dU/U: voltmeter class 0.22 100 %");
  EXPECT_EQ(budget[4], "budget   ra: I' reading 0.30 Ohm 100 %");
  EXPECT_EQ(lines_starting(r.out, "  ra = "), std::vector<std::string>{"  ra = 3.00 +/- 0.30 Ohm"});
  args.back() = "--format=csv";
  const Result csv = run("2 4 3 2\n-1\n", Stdout::file, nullptr, args);
  const std::vector<std::string> rows = split(csv.out, '\n');
  ASSERT_EQ(rows.size(), 2U) << csv.out;
  std::vector<std::string> budget_columns;
  for (const std::string& name : split(rows[0], ',')) {
    if (name.starts_with("u_u_")) budget_columns.push_back(name);
  }
  EXPECT_EQ(budget_columns, (std::vector<std::string>{"u_u_I1", "u_u_I2", "u_u_U_class"}));
  EXPECT_NEAR(csv_number(rows[0], rows[1], "u_u_U_class"), 2.25 / std::sqrt(3.0) / 6, 1e-15);
}

// Every bad meter value stops the program before it reads anything (standard input is a
// directory, which the first read would report): status 2, nothing on standard output, and
// a message that names the option and, in a data sheet, the key.
TEST(EndToEnd, BadMeterValuesAreUsageErrors) {
  struct Bad {
    const char* arg;
    const char* named;  // what the message names besides the option
  };
  for (const Bad& bad : std::vector<Bad>{
           {"--voltmeter=clas=1.5,range=150", "unknown key 'clas'"},
           {"--voltmeter=class=1.5,range=150,range=15", "key 'range' given twice"},
           {"--ammeter=class=0.5", "key 'class' needs 'range'"},
           {"--ammeter=reading=1%,digits=3", "key 'digits' needs 'resolution'"},
           {"--ammeter=fullscale=1%", "key 'fullscale' needs 'range'"},
           {"--voltmeter=class=-1,range=150", "key 'class': "},
           {"--voltmeter=class=1,range=0", "key 'range': "},
           {"--voltmeter=class=1,range=1e999", "key 'range': "},
           {"--voltmeter=resolution=inf", "key 'resolution': "},
           {"--ammeter=digits=-2,resolution=0.01", "key 'digits': "},
           {"--ammeter=reading=100%", "key 'reading': "},
           {"--ammeter=reading=0%", "key 'reading': "},
           {"--ammeter=range=2,fullscale=-1%", "key 'fullscale': "},
           {"--voltmeter=independent", "no error term"},
           {"--voltmeter=", "an empty entry"},
           {"--du-gain=100%", "expected a fraction"},
           {"--di-gain=1.5", "expected a fraction"},
           {"--du-shared=-0.1", "expected a number of 0 or more"},
           {"--di-shared=nan", "expected a number of 0 or more"},
       }) {
    SCOPED_TRACE(bad.arg);
    const std::string arg{bad.arg};
    const std::size_t equals = arg.find('=');
    const Result r = run("", Stdout::file, "/", {bad.arg});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ohmcalc: invalid value '" + arg.substr(equals + 1) + "' for " +
                                  arg.substr(0, equals) + ": " + bad.named))
        << r.err;
    EXPECT_TRUE(r.err.ends_with("\nTry 'ohmcalc --help' for more information.\n")) << r.err;
  }
}

}  // namespace
