// The header and the rows of the csv format.
#include "formats/csv.hpp"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "arithmetic/quantities.hpp"
#include "formats/budget.hpp"
#include "formats/check.hpp"
#include "formats/columns.hpp"
#include "formats/text.hpp"

namespace formats {
namespace {

// Three counts of up to 20 digits and two numbers per quantity, each with its comma.
constexpr std::size_t row_max =
    (std::size_t{3} * 21) + (2 * arithmetic::quantity_count * (shortest_max + 1));

}  // namespace

std::string csv_header(const Layout& layout) {
  std::string text;
  for (const std::string_view n : run_names) (text += n) += ',';
  for (const std::string_view n : count_names) (text += n) += ',';
  for (const arithmetic::Quantity& q : arithmetic::quantities) {
    ((text += q.key) += ",d") += q.key;
    text += ',';
  }
  text.pop_back();
  if (layout.check) text += check_header();  // each of its columns comes after a comma
  if (layout.budget) text += budget_header(layout.sources);
  for (const std::string_view n : bench_names) (text += ',') += n;
  return text += "\r\n";
}

Csv::Csv(io::Output& out, const Layout& layout, bool header)
    : out_(out), layout_(layout), header_(header) {
  assert(needs_no_quoting(layout.run) && needs_no_quoting(layout.started));
  lead_.append(layout.run).append(",").append(layout.started).append(",");
  for (const std::string& field : bench_texts(layout)) (tail_ += field) += ',';
  tail_.back() = '\r';
  tail_ += '\n';
}

void Csv::begin() noexcept {
  // The header is written once, at the start of a run, where an allocation may fail only
  // as the whole program's start may.
  if (header_) out_.write(csv_header(layout_));
}

void Csv::cycle(const Cycle& c) noexcept {
  const std::size_t room = lead_.size() + row_max + (layout_.check ? check_max : 0) +
                           (layout_.budget ? budget_max(layout_.sources.size()) : 0) + tail_.size();
  // Written in place in the output buffer.
  char* p = out_.reserve(room);
  std::memcpy(p, lead_.data(), lead_.size());
  p += lead_.size();
  for (const std::uint64_t n : {c.number, c.first_line, c.last_line}) {
    p = write_integer(n, p);
    *p++ = ',';
  }
  const auto& estimates = c.derived.estimates;
  // The readings, often short (typed 12.5 times a step of 1.5), each followed by its
  // uncertainty, whose text is made again only when it changes.
  for (std::size_t q = 0; q < arithmetic::first_derived; ++q) {
    p = format_shortest(estimates[q].value, p);
    *p++ = ',';
    p = reading_u_[q].write(estimates[q].u, p);
    *p++ = ',';
  }
  // The derived quantities, quotients, are almost never short.
  for (std::size_t q = arithmetic::first_derived; q < arithmetic::quantity_count; ++q) {
    p = format_shortest_long(estimates[q].value, p);
    *p++ = ',';
    p = format_shortest_long(estimates[q].u, p);
    *p++ = ',';
  }
  if (layout_.check && c.check != nullptr) {
    p = check_row(*c.check, p - 1);
    *p++ = ',';
  }
  if (layout_.budget && c.budget != nullptr) {
    p = budget_row(*c.budget, c.derived, p - 1);
    *p++ = ',';
  }
  std::memcpy(p, tail_.data(), tail_.size());
  out_.commit(p + tail_.size());
}

}  // namespace formats
