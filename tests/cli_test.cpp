// The command line of the real program: options, FILE operands, usage errors, the help
// and version texts, and the manual's agreement with the help.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support.hpp"

namespace {

constexpr const char* program = OHMCALC_PROGRAM;
using support::P1;
using support::P2;
using support::P3;
using support::P4;
using support::report1;
const std::string prompts = P1 + P2 + P3 + P4;
const std::string example_run = "\n" + prompts + report1 + "\n" + P1 + "\n";

[[nodiscard]] std::string read_file(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream{path, std::ios::binary}.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream{path, std::ios::binary} << content;
}

// A scratch folder, the working directory of the program, removed with what it holds.
class Folder {
 public:
  Folder() {
    std::array<char, 32> name_template{"/tmp/ohmcalc-cli-XXXXXX"};
    path_ = ::mkdtemp(name_template.data());
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    const std::string command = "rm -rf '" + path_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  [[nodiscard]] std::string at(const std::string& name) const { return path_ + "/" + name; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Result {
  std::string out;
  std::string err;
  int status;
};

// Runs the program in `folder` with `args`, with `input` as a file on standard input.
Result run(const Folder& folder, const std::vector<std::string>& args, const std::string& input) {
  const std::string in = folder.at(".stdin");
  const std::string out = folder.at(".stdout");
  const std::string err = folder.at(".stderr");
  write_file(in, input);
  std::vector<const char*> argv{program};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.path().c_str()) != 0) ::_exit(126);
    ::dup2(::open(in.c_str(), O_RDONLY), STDIN_FILENO);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
    ::execv(program, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {read_file(out), read_file(err),
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

// An expected output: the exact text, an ECMAScript pattern for the whole text, or the text
// it begins with (for the help, too long for std::regex's recursion under the sanitizers).
struct Expected {
  enum class Match { exactly, like, starting };
  std::string text;
  Match match;
};
Expected exactly(std::string text) { return {std::move(text), Expected::Match::exactly}; }
Expected like(std::string pattern) { return {std::move(pattern), Expected::Match::like}; }
Expected starting(std::string text) { return {std::move(text), Expected::Match::starting}; }

void expect_output(const std::string& actual, const Expected& expected, const char* which) {
  SCOPED_TRACE(which);
  switch (expected.match) {
    case Expected::Match::like:
      EXPECT_TRUE(std::regex_match(actual, std::regex{expected.text})) << actual;
      break;
    case Expected::Match::starting:
      EXPECT_TRUE(actual.starts_with(expected.text)) << actual;
      break;
    case Expected::Match::exactly:
      EXPECT_EQ(actual, expected.text);
      break;
  }
}

const std::string try_help = "Try 'ohmcalc --help' for more information.\n";
const std::string usage = "Usage: ohmcalc [OPTION]... [FILE]...\n";
const std::string version = "ohmcalc " OHMCALC_VERSION
                            "\nCopyright \\(c\\) the ohmcalc authors\\.\n"
                            "MIT License[^]*";

TEST(CommandLine, TableOfCommandLines) {
  struct Case {
    const char* note;
    std::vector<std::string> args;
    std::string input;  // standard input
    int status;
    Expected out;
    Expected err;
  };
  const std::string readings = "2 4 3 2\n-1\n";
  // Each row: why, then the arguments, standard input, exit status, stdout and stderr.
  // clang-format off
  const std::vector<Case> cases{
      {"--help prints the usage and reads nothing",
       {"--help"}, readings, 0, starting(usage), exactly("")},
      {"-h is --help",
       {"-h"}, readings, 0, starting(usage), exactly("")},
      {"an unambiguous abbreviation",
       {"--he"}, readings, 0, starting(usage), exactly("")},
      {"--help wins over an unknown option and a missing file, wherever it stands",
       {"--frobnicate", "missing", "-x", "--help"}, readings, 0, starting(usage), exactly("")},
      {"--version",
       {"--version"}, readings, 0, like(version), exactly("")},
      {"--help wins over --version",
       {"--version", "--help"}, "", 0, starting(usage), exactly("")},
      {"an unknown long option",
       {"--frobnicate"}, readings, 2, exactly(""),
       exactly("ohmcalc: unrecognized option '--frobnicate'\n" + try_help)},
      {"an unknown short option",
       {"-x"}, readings, 2, exactly(""),
       exactly("ohmcalc: invalid option -- 'x'\n" + try_help)},
      {"a value for an option that takes none",
       {"--version=2"}, readings, 2, exactly(""),
       exactly("ohmcalc: option '--version' doesn't allow an argument\n" + try_help)},
      {"an option missing its value",
       {"first", "--ustep"}, readings, 2, exactly(""),
       exactly("ohmcalc: option '--ustep' requires an argument\n" + try_help)},
      {"a value as the next argument is no operand",
       {"--ustep", "1.5", "first", "second"}, "", 0, exactly(example_run), exactly("")},
      {"a usage error comes before opening the files",
       {"missing", "--frobnicate"}, readings, 2, exactly(""),
       exactly("ohmcalc: unrecognized option '--frobnicate'\n" + try_help)},
      {"-- ends the options: a file named --help",
       {"--", "--help"}, "", 0, exactly(example_run), exactly("")},
      {"a file named like a short option, after --",
       {"--", "-h"}, "", 0, exactly(example_run), exactly("")},
      {"a missing operand: one message, nothing read or written",
       {"missing"}, readings, 1, exactly(""),
       exactly("ohmcalc: missing: No such file or directory\n")},
      {"a name with control bytes is shown with them escaped, on one line",
       {"bad\x1b[31m\nname"}, readings, 1, exactly(""),
       exactly("ohmcalc: bad\\x1b[31m\\x0aname: No such file or directory\n")},
      {"a directory operand",
       {"folder"}, readings, 1, exactly(""),
       exactly("ohmcalc: folder: Is a directory\n")},
      {"one message per failing operand, in order, and the good file is not read",
       {"missing", "first", "folder", "gone/away"}, readings, 1, exactly(""),
       exactly("ohmcalc: missing: No such file or directory\n"
               "ohmcalc: folder: Is a directory\n"
               "ohmcalc: gone/away: No such file or directory\n")},
      {"two files that together hold one cycle",
       {"first", "second"}, "", 0, exactly(example_run), exactly("")},
      {"options and operands in any order",
       {"first", "--", "second"}, "", 0, exactly(example_run), exactly("")},
      {"- between two files is standard input",
       {"two", "-", "two-more"}, "4 3\n", 0, exactly(example_run), exactly("")},
      {"an empty file adds nothing",
       {"first", "empty", "second"}, "", 0, exactly(example_run), exactly("")},
      {"the files are joined byte for byte, as cat joins them: 3 and 0 make 30",
       {"digit", "zero"}, "", 0,
       like(R"([^]*\nU''=45\.000000 \(\+/-\) 1\.500000\n[^]*)"), exactly("")},
      {"a file that fails while it is read ends the run as a failed read does (the first "
       "read of /proc/self/mem, at address 0 of the program's memory, fails)",
       {"first", "/proc/self/mem"}, "", 1, exactly("\n" + P1 + P2 + P3 + "\n"),
       exactly("ohmcalc: cannot read the input: Input/output error\n")},
      {"the end of the last file ends the run",
       {"first"}, readings, 0, exactly("\n" + P1 + P2 + P3 + "\n"), exactly("")},
      {"no operand is standard input",
       {}, readings, 0, exactly(example_run), exactly("")},
      {"- alone is standard input",
       {"-"}, readings, 0, exactly(example_run), exactly("")},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const Folder folder;
    write_file(folder.at("first"), "2 4\n");
    write_file(folder.at("second"), "3 2\n-1\n");
    write_file(folder.at("two"), "2\n");
    write_file(folder.at("two-more"), "2\n-1\n");
    write_file(folder.at("empty"), "");
    write_file(folder.at("digit"), "2 4 3");
    write_file(folder.at("zero"), "0 2\n-1\n");
    write_file(folder.at("--help"), readings);
    write_file(folder.at("-h"), readings);
    ASSERT_EQ(::mkdir(folder.at("folder").c_str(), 0700), 0);
    const Result r = run(folder, c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    expect_output(r.out, c.out, "stdout");
    expect_output(r.err, c.err, "stderr");
  }
}

[[nodiscard]] std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream{text};
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(CommandLine, HelpAndVersionFitEightyColumns) {
  const Folder folder;
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const Result r = run(folder, {option}, "");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with('\n'));
    for (const std::string& line : lines_of(r.out)) EXPECT_LE(line.size(), 80U) << line;
  }
}

TEST(CommandLine, HelpTellsThePromptsTheEndAndTheExitStatuses) {
  const Folder folder;
  const std::string help = run(folder, {"--help"}, "").out;
  for (const std::string& told :
       {P1, P2, P3, P4, std::string{"negative reading"}, std::string{"Ctrl-D"},
        std::string{"Exit status: 0 "}, std::string{"1 when a FILE cannot be opened"},
        std::string{"2 for a usage error"}, std::string{"Example: ohmcalc "}}) {
    EXPECT_NE(help.find(told), std::string::npos) << told;
  }
}

// The long options a text names, "--name" with a letter after the dashes, once each.
[[nodiscard]] std::set<std::string> long_options(const std::string& text) {
  std::set<std::string> names;
  const std::regex option{R"(--[A-Za-z][-A-Za-z0-9]*)"};
  for (auto at = std::sregex_iterator{text.begin(), text.end(), option};
       at != std::sregex_iterator{}; ++at) {
    names.insert(at->str());
  }
  return names;
}

// The manual's text as it reads, near enough for names: roff's escaped minus "\-" is a
// minus, and font changes such as "\fB" go.
[[nodiscard]] std::string manual_text() {
  std::string roff = read_file(OHMCALC_MANUAL);
  roff = std::regex_replace(roff, std::regex{R"(\\-)"}, "-");
  return std::regex_replace(roff, std::regex{R"(\\f[BIRP])"}, "");
}

TEST(CommandLine, ManualNamesTheOptionsOfTheHelp) {
  const Folder folder;
  const std::set<std::string> in_help = long_options(run(folder, {"--help"}, "").out);
  const std::set<std::string> in_manual = long_options(manual_text());
  // The extraction itself must work on both.
  EXPECT_TRUE(in_help.contains("--help") && in_help.contains("--version"));
  for (const std::string& name : in_help) EXPECT_TRUE(in_manual.contains(name)) << name;
  for (const std::string& name : in_manual) EXPECT_TRUE(in_help.contains(name)) << name;
}

}  // namespace

namespace {

// Every operand is held open from the start; a soft limit of open files far below their
// number is raised to the hard limit rather than failing the run.
TEST(CommandLine, ManyOperandsOutnumberingTheSoftLimitOfOpenFiles) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 400) GTEST_SKIP() << "hard limit";
  const Folder folder;
  std::vector<std::string> args;
  for (int n = 0; n < 300; ++n) {
    args.push_back("f" + std::to_string(n));
    write_file(folder.at(args.back()), n == 150 ? "2 4 3 2\n" : "\n");
  }
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const Result r = run(folder, args, "");
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\n" + prompts + report1 + "\n" + P1 + "\n");
}

}  // namespace
