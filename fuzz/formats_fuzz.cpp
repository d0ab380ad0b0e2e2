// Fuzz target: the dialogue in every format, on several benches, with and without the budget,
// the check and the summary, all picked by the first byte; the rest is the input. Beyond not
// crashing or hanging, every run must give well-formed output whatever the read sizes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "arithmetic/quantities.hpp"
#include "formats/factory.hpp"
#include "tests/support.hpp"

namespace {

void require(bool property) {
  if (!property) std::abort();
}

// Benches that reach the model's edges: the default; fine steps without offset; no voltage
// uncertainty; no uncertainty at all; a tiny one whose squares underflow.
[[nodiscard]] arithmetic::Instruments bench(unsigned pick) {
  constexpr std::array<arithmetic::Instruments, 5> benches{{
      {},
      {0.5, 0.01, 0, 0.5, 0.01},
      {1.5, 0.05, 6, 0, 0.05},
      {1.5, 0.05, 6, 0, 0},
      {1.5, 0.05, 6, 1e-170, 1e-170},
  }};
  return benches.at(pick % benches.size());
}

// The settings the first byte picks: bits 0-1 the format, 2 the budget, 3 the check (capped,
// so that a run stays short), 4 the summary (not with csv, which refuses it), 5-7 the bench.
[[nodiscard]] dialogue::Settings settings_of(std::uint8_t pick) {
  dialogue::Settings s;
  constexpr std::array<formats::Kind, 4> kinds{formats::Kind::classic, formats::Kind::rounded,
                                               formats::Kind::csv, formats::Kind::json};
  s.format = kinds.at(pick & 3U);
  s.budget = (pick & 4U) != 0;
  s.check = (pick & 8U) != 0;
  s.check_plan.max_trials = 20'000;
  s.check_plan.seed = pick;
  s.summary = (pick & 16U) != 0 && s.format != formats::Kind::csv;
  s.bench = bench(pick >> 5U);
  return s;
}

// Splits one csv line into its fields (RFC 4180: a quoted field may hold commas and doubled
// quotes); every quoted field must be closed.
[[nodiscard]] std::size_t csv_fields(std::string_view line) {
  std::size_t fields = 1;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      ++fields;
    }
  }
  require(!quoted);
  return fields;
}

// Every line of a csv table ends with CR LF and has as many fields as the header.
void check_csv(std::string_view text) {
  if (text.empty()) return;
  std::size_t columns = 0;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    require(end != std::string_view::npos);
    const std::size_t fields = csv_fields(text.substr(0, end));
    if (columns == 0) columns = fields;
    require(fields == columns);
    text.remove_prefix(end + 2);
  }
}

// Every line is one JSON object: braces and brackets balanced outside strings, no number
// that JSON lacks (inf, nan) outside strings.
void check_json(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    require(end != std::string_view::npos);
    const std::string_view line = text.substr(0, end);
    require(line.starts_with('{') && line.ends_with('}'));
    int depth = 0;
    bool in_string = false;
    std::string bare;  // the line outside strings
    for (std::size_t n = 0; n < line.size(); ++n) {
      const char c = line[n];
      if (in_string) {
        if (c == '\\') {
          ++n;
        } else if (c == '"') {
          in_string = false;
        }
        continue;
      }
      if (c == '"') {
        in_string = true;
        continue;
      }
      bare += c;
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      require(depth >= 0);
    }
    require(depth == 0 && !in_string);
    require(bare.find("nan") == std::string::npos && bare.find("inf") == std::string::npos);
    text.remove_prefix(end + 1);
  }
}

// Text for people: printable ASCII and line ends only, and one line per quantity of the table
// in each report.
void check_text(std::string_view text, const dialogue::Settings& s) {
  for (const char c : text) require(c == '\n' || (c >= ' ' && c <= '~'));
  const std::string_view label = s.format == formats::Kind::classic ? " U'=" : "  U' = ";
  std::size_t reports = 0;
  for (std::size_t at = text.find(label); at != std::string_view::npos;
       at = text.find(label, at + 1)) {
    ++reports;
  }
  const std::string_view last = s.format == formats::Kind::classic ? "\nrv=" : "\n  rv = ";
  std::size_t ends = 0;
  for (std::size_t at = text.find(last); at != std::string_view::npos;
       at = text.find(last, at + 1)) {
    ++ends;
  }
  require(ends == reports);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const dialogue::Settings s = settings_of(data[0]);
  const std::string_view input{reinterpret_cast<const char*>(data) + 1, size - 1};
  const support::Transcript whole = support::run_in_memory(input, 65536, s);
  // Slips in input that is not typed end the run with status 1 and a word on stderr.
  require(whole.status == (whole.diagnostics.empty() ? 0 : 1));
  require(whole.out.find("-nan") == std::string::npos);
  switch (s.format) {
    case formats::Kind::csv:
      check_csv(whole.out);
      break;
    case formats::Kind::json:
      check_json(whole.out);
      break;
    case formats::Kind::classic:
    case formats::Kind::rounded:
      check_text(whole.out, s);
      break;
  }
  // Where the reads happen to end must not matter, nor must the check's threads or order.
  const support::Transcript split = support::run_in_memory(input, 1 + size % 13, s);
  require(split.out == whole.out && split.diagnostics == whole.diagnostics);
  return 0;
}
