// Fuzz target: the whole dialogue on arbitrary input bytes, in memory. Beyond not crashing
// or hanging, every run must produce output of the dialogue's own shape.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "arithmetic/quantities.hpp"
#include "tests/support.hpp"

namespace {

using support::Transcript;

void require(bool property) {
  if (!property) std::abort();
}

constexpr std::array<std::string_view, 4> prompts{
    "(k=1)  U'/1.5=", "(k=1)  I'/0.05 -6=", "(k=2) U''/1.5=", "(k=2) I''/0.05 -6="};

// Consumes `prefix` from the front of `text` if it is there.
bool take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Consumes one number as the report prints it: [-]digits.6digits, [-]inf or nan.
// Returns its text.
std::string_view take_number(std::string_view& text) {
  const std::string_view start = text;
  if (take(text, "nan")) return start.substr(0, 3);
  const bool negative = take(text, "-");
  if (take(text, "inf")) return start.substr(0, negative ? 4 : 3);
  std::size_t digits = 0;
  while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    text.remove_prefix(1);
    ++digits;
  }
  require(digits > 0 && take(text, "."));
  for (int n = 0; n < 6; ++n) {
    require(!text.empty() && text.front() >= '0' && text.front() <= '9');
    text.remove_prefix(1);
  }
  return start.substr(0, start.size() - text.size());
}

// A well-formed line per quantity of the table; the readings are finite, voltages not below
// zero and currents not below 0.3, each beside its instrument's constant uncertainty.
void check_report(std::string_view& text) {
  for (std::size_t line = 0; line < arithmetic::quantity_count; ++line) {
    require(take(text, arithmetic::quantities.at(line).label) && take(text, "="));
    const std::string value{take_number(text)};
    require(take(text, " (+/-) "));
    const std::string_view uncertainty = take_number(text);
    require(take(text, "\n"));
    if (line < arithmetic::first_derived) {
      const bool is_voltage = arithmetic::quantities.at(line).unit == "V";
      require(uncertainty == (is_voltage ? "1.500000" : "0.050000"));
      const double reading = std::strtod(value.c_str(), nullptr);
      require(value.find_first_of("in") == std::string::npos);
      require(is_voltage ? (reading >= 0 || value == "-0.000000") : reading >= 0.3);
    }
  }
}

// The output is cycles of: an empty line, prompts in order (a prompt repeats after each
// refused reading), and the report, which follows only the fourth prompt; the run ends
// with one line end after a prompt. Returns the number of refused readings.
std::size_t check_output(std::string_view text) {
  std::size_t refused = 0;
  for (;;) {
    require(take(text, "\n"));
    std::size_t row = 0;
    require(take(text, prompts[0]));
    for (;;) {
      if (text == "\n") return refused;
      if (take(text, prompts[row])) {
        ++refused;
      } else if (row < 3 && take(text, prompts[row + 1])) {
        ++row;
      } else {
        require(row == 3);
        check_report(text);
        break;
      }
    }
  }
}

constexpr std::string_view skipped = "; rest of the line skipped";

// One message per refusal: "ohmcalc: <stdin>:LINE: " with lines in order and within the
// input, one of the three complaints, the quoted word (printable, without white space), an
// optional hint, and the tail. Returns the first message.
std::string_view check_diagnostics(std::string_view text, std::size_t refused,
                                   std::uint64_t input_lines) {
  const std::string_view all = text;
  std::size_t lines = 0;
  std::uint64_t last_line = 1;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    require(end != std::string_view::npos);
    std::string_view line = text.substr(0, end);
    for (const char c : line) require(c >= ' ' && c <= '~');
    require(take(line, "ohmcalc: <stdin>:"));
    std::uint64_t number = 0;
    while (!line.empty() && line.front() >= '0' && line.front() <= '9') {
      number = number * 10 + static_cast<std::uint64_t>(line.front() - '0');
      line.remove_prefix(1);
    }
    require(number >= last_line && number <= input_lines && take(line, ": "));
    last_line = number;
    require(take(line, "expected a number, got \"") || take(line, "not a finite number: \"") ||
            take(line, "too large for this reading: \""));
    require(line.ends_with(skipped));
    line.remove_suffix(skipped.size());
    const std::size_t quote = line.rfind('"');
    require(quote != std::string_view::npos);
    const std::string_view word = line.substr(0, quote);
    require(word.find(' ') == std::string_view::npos);
    for (const std::string_view space : {"\\x09", "\\x0a", "\\x0b", "\\x0c", "\\x0d"}) {
      require(word.find(space) == std::string_view::npos);
    }
    const std::string_view hint = line.substr(quote + 1);
    require(hint.empty() || hint == " (write the decimal point as '.')");
    text.remove_prefix(end + 1);
    ++lines;
  }
  require(lines == refused);
  return all.substr(0, all.find('\n') + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input{reinterpret_cast<const char*>(data), size};
  const Transcript whole = support::run_in_memory(input, 65536);
  require(whole.status == 0);
  require(whole.out.find("-nan") == std::string::npos);
  const auto input_lines = static_cast<std::uint64_t>(std::count(input.begin(), input.end(), '\n'));
  const std::string_view first =
      check_diagnostics(whole.diagnostics, check_output(whole.out), input_lines + 1);
  // Where the reads happen to end must not matter.
  const Transcript split = support::run_in_memory(input, 1 + size % 13);
  require(split.out == whole.out && split.diagnostics == whole.diagnostics);
  // --strict is the same run cut at the first refusal: its message, a line end, status 1.
  dialogue::Settings strict_settings;
  strict_settings.strict = true;
  const Transcript strict = support::run_in_memory(input, 1 + size % 7, strict_settings);
  if (first.empty()) {
    require(strict.out == whole.out && strict.diagnostics.empty() && strict.status == 0);
  } else {
    require(strict.status == 1 && strict.out.ends_with("\n"));
    require(whole.out.starts_with(std::string_view{strict.out}.substr(0, strict.out.size() - 1)));
    const std::string_view message = first.substr(0, first.size() - skipped.size() - 1);
    require(strict.diagnostics == std::string{message} + "; run stopped (--strict)\n");
  }
  return 0;
}
