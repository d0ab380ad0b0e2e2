// The header and the rows of the csv format.
#include "formats/csv.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <string_view>

#include "formats/check.hpp"
#include "formats/columns.hpp"
#include "formats/shortest.hpp"

namespace formats {
namespace {

// Three counts of up to 20 digits and twenty numbers, each with its comma, and "\r\n".
constexpr std::size_t row_max = (std::size_t{3} * 21) + (std::size_t{20} * (shortest_max + 1)) + 2;

}  // namespace

std::string csv_header(bool check) {
  std::string text;
  for (const std::string_view n : count_names) (text += n) += ',';
  for (const Field& f : number_fields({}, {})) (text += f.name) += ',';
  text.pop_back();
  if (check) text += check_header();  // each of its columns comes after a comma
  return text += "\r\n";
}

void Csv::begin() noexcept {
  // The header is written once, at the start of a run, where an allocation may fail only
  // as the whole program's start may.
  if (header_) out_.write(csv_header(check_));
}

void Csv::cycle(const Cycle& c) noexcept {
  // Written in place in the output buffer.
  char* p = out_.reserve(row_max + check_max);
  for (const std::uint64_t n : {c.number, c.first_line, c.last_line}) {
    p = std::to_chars(p, p + 20, n).ptr;
    *p++ = ',';
  }
  const std::array<Field, 20> fields = number_fields(c, bench_);
  for (std::size_t n = 0; n < fields.size(); ++n) {
    // Readings are often short (typed 12.5 times a step of 1.5); the derived quantities,
    // quotients, almost never are.
    if (is_reading_uncertainty(n)) {
      p = (n / 2 % 2 == 0 ? du_ : di_).write(p);
    } else if (n < 8) {
      p = format_shortest(fields.at(n).value, p);
    } else {
      p = format_shortest_long(fields.at(n).value, p);
    }
    *p++ = ',';
  }
  if (check_ && c.check != nullptr) {
    p = check_row(*c.check, p - 1);
    *p++ = ',';
  }
  p[-1] = '\r';
  *p++ = '\n';
  out_.commit(p);
}

}  // namespace formats
