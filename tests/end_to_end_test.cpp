// The real program, byte for byte: transcripts, refused input, failing streams, a
// terminal, and a driver that answers each prompt only once it has arrived.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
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

struct Case {
  const char* note;
  std::string input;
  std::string out;
  std::string err;
};

void expect_transcripts(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const Result r = run(c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(EndToEnd, Transcripts) {
  expect_transcripts({
      {"the first worked example, one reading per line", "2\n4\n3\n2\n-1\n", example_run, ""},
      {"four numbers on one line", "2 4 3 2\n-1\n", example_run, ""},
      {"empty lines are skipped and the prompt is not repeated", "\n\n2\n\n4\n3\n\n\n2\n\n-1\n",
       example_run, ""},
      {"carriage returns count as white space", "2\r\n4\r\n3\r\n2\r\n-1\r\n", example_run, ""},
      {"two cycles", "2 4 3 2\n20 14 30 4\n-1\n",
       "\n" + prompts + report1 + "\n" + prompts + report2 + "\n" + P1 + "\n", ""},
      {"a negative number at the first prompt", "-1\n", "\n" + P1 + "\n", ""},
      {"a negative number at the second prompt", "2\n-1\n", "\n" + P1 + P2 + "\n", ""},
      {"a negative number at the third prompt", "2 4 -3\n", "\n" + P1 + P2 + P3 + "\n", ""},
      {"a negative number at the fourth prompt", "2 4 3 -2\n", "\n" + prompts + "\n", ""},
      {"between -6 and 0 at a current prompt ends the run", "2 -0.5\n", "\n" + P1 + P2 + "\n", ""},
      {"-inf is negative", "2 -inf\n", "\n" + P1 + P2 + "\n", ""},
      {"the end of input mid-cycle ends the run", "2 4 3", "\n" + prompts + "\n", ""},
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

std::string expected_number(const std::string& quoted) {
  return "ohmcalc: expected a number, got \"" + quoted + "\"; rest of the line skipped\n";
}

std::string not_finite(const std::string& quoted) {
  return "ohmcalc: not a finite number: \"" + quoted + "\"; rest of the line skipped\n";
}

TEST(EndToEnd, RefusedReadingsAreAskedForAgain) {
  const std::string again = "\n" + P1 + P1 + "\n";
  expect_transcripts({
      {"a word", "abc 2 4 3 2\n-1\n", again, expected_number("abc")},
      {"a lone sign", "-\n-1\n", again, expected_number("-")},
      {"a lone point", ".\n-1\n", again, expected_number(".")},
      {"an exponent alone", "e5\n-1\n", again, expected_number("e5")},
      {"an unfinished exponent", "1e+x\n-1\n", again, expected_number("1e+x")},
      {"an unfinished hexadecimal form", "0x\n-1\n", again, expected_number("0x")},
      {"a NUL byte", "\0\n-1\n"s, again, expected_number("\\x00")},
      {"control codes are not echoed raw", "\x1b[2J\n-1\n", again, expected_number("\\x1b[2J")},
      {"a long word is shortened", std::string(100, 'x') + "\n-1\n", again,
       expected_number(std::string(40, 'x') + "...")},
      {"inf", "inf\n-1\n", again, not_finite("inf")},
      {"+infinity", "+infinity\n-1\n", again, not_finite("+infinity")},
      {"nan", "nan\n-1\n", again, not_finite("nan")},
      {"NaN with a payload", "NaN(12)\n-1\n", again, not_finite("NaN(12)")},
      {"-nan is not negative", "-nan\n-1\n", again, not_finite("-nan")},
      {"overflow", "1e400\n-1\n", again, not_finite("1e400")},
      {"a voltage beyond the range of a double", "1.5e308\n-1\n", again,
       "ohmcalc: too large for this reading: \"1.5e308\"; rest of the line skipped\n"},
      {"readings already taken are kept", "2 4 abc 9 9\n3 2\n-1\n",
       "\n" + P1 + P2 + P3 + P3 + P4 + report1 + "\n" + P1 + "\n", expected_number("abc")},
      {"2abc reads 2, then abc is refused", "2abc 9\n4 3 2\n-1\n",
       "\n" + P1 + P2 + P2 + P3 + P4 + report1 + "\n" + P1 + "\n", expected_number("abc")},
      {"refused at the end of input", "2 4 3 abc", "\n" + prompts + P4 + "\n",
       expected_number("abc")},
  });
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
      {"a reader that has gone", Stdout::broken_pipe, nullptr,
       "ohmcalc: cannot write the output: Broken pipe\n"},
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

void send(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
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

}  // namespace
