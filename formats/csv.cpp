// The header and the rows of the csv format.
#include "formats/csv.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "formats/check.hpp"
#include "formats/columns.hpp"
#include "formats/text.hpp"

namespace formats {
namespace {

// Three counts of up to 20 digits and twenty numbers, each with its comma, and "\r\n".
constexpr std::size_t row_max = (std::size_t{3} * 21) + (std::size_t{20} * (shortest_max + 1)) + 2;

}  // namespace

std::string csv_header(bool check) {
  std::string text;
  for (const std::string_view n : count_names) (text += n) += ',';
  for (const std::string_view name : field_names) (text += name) += ',';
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
    p = write_integer(n, p);
    *p++ = ',';
  }
  const std::array<double, 20> values = number_values(c, bench_);
  // The readings, often short (typed 12.5 times a step of 1.5), each followed by its
  // instrument's uncertainty, whose text is made once per run.
  for (std::size_t n = 0; n < 8; n += 2) {
    p = format_shortest(values.at(n), p);
    *p++ = ',';
    p = (n % 4 == 0 ? du_ : di_).write(p);
    *p++ = ',';
  }
  // The derived quantities, quotients, are almost never short.
  for (std::size_t n = 8; n < values.size(); ++n) {
    p = format_shortest_long(values.at(n), p);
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
