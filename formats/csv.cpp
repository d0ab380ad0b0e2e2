// The header and the rows of the csv format.
#include "formats/csv.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <string_view>

#include "formats/check.hpp"
#include "formats/columns.hpp"
#include "formats/rounding.hpp"

namespace formats {
namespace {

// Three counts of up to 20 digits and twenty numbers, each with its comma, and "\r\n".
constexpr std::size_t row_max = (std::size_t{3} * 21) + (std::size_t{20} * (shortest_max + 1)) + 2;

}  // namespace

void Csv::begin() noexcept {
  if (!header_) return;
  std::array<char, 1024> text;  // not cleared
  char* p = text.data();
  const auto name = [&p](std::string_view n) {
    p = n.copy(p, n.size()) + p;
    *p++ = ',';
  };
  for (const std::string_view n : count_names) name(n);
  for (const Field& f : number_fields({}, bench_)) name(f.name);
  if (check_) {
    // Each check column comes after a comma, as the last name has one.
    const std::string columns = check_header();
    p = columns.copy(p - 1, columns.size()) + (p - 1);
    *p++ = ',';
  }
  p[-1] = '\r';
  *p++ = '\n';
  out_.write({text.data(), static_cast<std::size_t>(p - text.data())});
}

void Csv::cycle(const Cycle& c) noexcept {
  // Written in place in the output buffer.
  char* p = out_.reserve(row_max + check_max);
  for (const std::uint64_t n : {c.number, c.first_line, c.last_line}) {
    p = std::to_chars(p, p + 20, n).ptr;
    *p++ = ',';
  }
  for (const Field& f : number_fields(c, bench_)) {
    p = format_shortest(f.value, p);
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
