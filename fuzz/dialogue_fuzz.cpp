// Fuzz target: the whole dialogue on arbitrary input bytes, in memory. Beyond not crashing
// or hanging, every run must produce output of the dialogue's own shape.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

// What the output shows of a run.
struct Shown {
  std::size_t asked_again = 0;          // prompts written again after a refused reading
  std::vector<std::size_t> dropped_at;  // the readings each dropped cycle had taken
  std::size_t last_row = 0;             // the prompt at which the run ended, 0 for U'
};

// The output is cycles of: an empty line, prompts in order (a prompt repeats after each
// refused reading that leaves the cycle as it was), and the report, which follows only the
// fourth prompt. A refused reading after the first prompt may drop the cycle: then a new one
// begins. The run ends with one line end after a prompt.
Shown check_output(std::string_view text) {
  Shown shown;
  for (;;) {
    require(take(text, "\n"));
    std::size_t row = 0;
    require(take(text, prompts[0]));
    for (;;) {
      if (text == "\n") {
        shown.last_row = row;
        return shown;
      }
      if (take(text, prompts[row])) {
        ++shown.asked_again;
      } else if (row < 3 && take(text, prompts[row + 1])) {
        ++row;
      } else if (row > 0 && text.starts_with("\n")) {
        shown.dropped_at.push_back(row);
        break;
      } else {
        require(row == 3);
        check_report(text);
        break;
      }
    }
  }
}

constexpr std::string_view skipped = "; rest of the line skipped";
constexpr std::string_view ended = "the input ended inside a cycle; ";

// Consumes a line number and returns it.
std::uint64_t take_line_number(std::string_view& text) {
  std::uint64_t number = 0;
  require(!text.empty() && text.front() >= '1' && text.front() <= '9');
  while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    number = number * 10 + static_cast<std::uint64_t>(text.front() - '0');
    text.remove_prefix(1);
  }
  return number;
}

// Consumes the names of the first `count` readings, joined as "U', I', U''" or (with
// `and_last`) "U', I' and U''".
void take_names(std::string_view& text, std::size_t count, bool and_last) {
  constexpr std::array<std::string_view, 3> names{"U'", "I'", "U''"};
  require(count >= 1 && count <= names.size());
  for (std::size_t n = 0; n < count; ++n) {
    if (n > 0) require(take(text, and_last && n + 1 == count ? " and " : ", "));
    require(take(text, names.at(n)));
  }
}

// "N thing(s) done", the plural as N calls for.
bool take_counted(std::string_view& text, std::size_t count, std::string_view thing,
                  std::string_view done) {
  const std::string counted = std::to_string(count) + " " + std::string{thing} +
                              (count == 1 ? " " : "s ") + std::string{done};
  return take(text, counted);
}

// The lines of `text`, each ended by a line end.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    require(end != std::string_view::npos);
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The rest of a refusal message after its place (line `number`): one of the three
// complaints, the quoted word (printable, without white space), an optional hint, and the
// tail: the rest of the line skipped, or the cycle dropped, naming the `names` readings it
// had taken, on the message's line. Returns whether the cycle was dropped.
bool check_refusal(std::string_view line, std::uint64_t number, std::size_t names) {
  require(take(line, "expected a number, got \"") || take(line, "not a finite number: \"") ||
          take(line, "too large for this reading: \""));
  const bool dropped = !line.ends_with(skipped);
  if (dropped) {
    const std::string drop_tail = " of line " + std::to_string(number) + ")";
    require(line.ends_with(drop_tail));
    line.remove_suffix(drop_tail.size());
    const std::size_t tail = line.rfind("; cycle dropped (");
    require(tail != std::string_view::npos);
    std::string_view listed = line.substr(tail + 17);
    take_names(listed, names, false);
    require(listed.empty());
    line = line.substr(0, tail);
  } else {
    line.remove_suffix(skipped.size());
  }
  const std::size_t quote = line.rfind('"');
  require(quote != std::string_view::npos);
  const std::string_view word = line.substr(0, quote);
  require(word.find(' ') == std::string_view::npos);
  for (const std::string_view space : {"\\x09", "\\x0a", "\\x0b", "\\x0c", "\\x0d"}) {
    require(word.find(space) == std::string_view::npos);
  }
  const std::string_view hint = line.substr(quote + 1);
  require(hint.empty() || hint == " (write the decimal point as '.')");
  return dropped;
}

// The closing count: "ohmcalc: N reading(s) refused, M cycle(s) dropped", a part left out
// when its count is 0.
void check_count(std::string_view line, std::size_t refused, std::size_t dropped) {
  require(take(line, "ohmcalc: "));
  if (refused > 0) require(take_counted(line, refused, "reading", "refused"));
  if (refused > 0 && dropped > 0) require(take(line, ", "));
  if (dropped > 0) require(take_counted(line, dropped, "cycle", "dropped"));
  require(line.empty());
}

// One message per refused reading, "ohmcalc: <stdin>:LINE: " and the refusal, with lines
// in order and within the input. Then, if the input ended inside a cycle, a message naming
// its readings; and if anything was refused or dropped, the count. Returns the first
// message if it is a refusal, else "".
std::string_view check_diagnostics(std::string_view text, const Shown& shown,
                                   std::uint64_t input_lines) {
  const std::vector<std::string_view> lines = lines_of(text);
  std::size_t refused = 0;
  std::size_t dropped = 0;  // by a refusal
  bool ended_inside = false;
  std::uint64_t last_line = 1;
  std::size_t at = 0;
  for (; at < lines.size() && !ended_inside; ++at) {
    std::string_view line = lines[at];
    for (const char c : line) require(c >= ' ' && c <= '~');
    require(take(line, "ohmcalc: "));
    if (!take(line, "<stdin>:")) break;  // the count
    const std::uint64_t number = take_line_number(line);
    require(number <= input_lines && take(line, ": "));
    ended_inside = take(line, ended);
    if (ended_inside) {
      take_names(line, shown.last_row, true);
      require(line == " dropped");
      continue;
    }
    require(number >= last_line);
    last_line = number;
    const std::size_t names = dropped < shown.dropped_at.size() ? shown.dropped_at[dropped] : 0;
    if (check_refusal(line, number, names)) ++dropped;
    ++refused;
  }
  require(refused == shown.asked_again + dropped && dropped == shown.dropped_at.size());
  if (ended_inside) ++dropped;
  if (refused == 0 && dropped == 0) {
    require(lines.empty());
    return "";
  }
  require(at + 1 == lines.size());
  check_count(lines[at], refused, dropped);
  return refused > 0 ? text.substr(0, text.find('\n') + 1) : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input{reinterpret_cast<const char*>(data), size};
  const Transcript whole = support::run_in_memory(input, 65536);
  // Input that is not typed: status 1 exactly when something was refused or dropped.
  require(whole.status == (whole.diagnostics.empty() ? 0 : 1));
  require(whole.out.find("-nan") == std::string::npos);
  const auto input_lines = static_cast<std::uint64_t>(std::count(input.begin(), input.end(), '\n'));
  const std::string_view first =
      check_diagnostics(whole.diagnostics, check_output(whole.out), input_lines + 1);
  // Where the reads happen to end must not matter.
  const Transcript split = support::run_in_memory(input, 1 + size % 13);
  require(split.out == whole.out && split.diagnostics == whole.diagnostics &&
          split.status == whole.status);
  // --strict is the same run cut at the first refusal: its message, a line end, status 1.
  dialogue::Settings strict_settings;
  strict_settings.strict = true;
  const Transcript strict = support::run_in_memory(input, 1 + size % 7, strict_settings);
  if (first.empty()) {
    require(strict.out == whole.out && strict.diagnostics == whole.diagnostics &&
            strict.status == whole.status);
  } else {
    require(strict.status == 1 && strict.out.ends_with("\n"));
    require(whole.out.starts_with(std::string_view{strict.out}.substr(0, strict.out.size() - 1)));
    const std::size_t tail = first.ends_with(std::string{skipped} + "\n")
                                 ? first.size() - skipped.size() - 1
                                 : first.rfind("; cycle dropped (");
    require(strict.diagnostics ==
            std::string{first.substr(0, tail)} + "; run stopped (--strict)\n");
  }
  return 0;
}
