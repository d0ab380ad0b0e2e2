// The ten rounded lines, and the summary with rounded figures.
#include "formats/rounded.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "arithmetic/quantities.hpp"
#include "formats/budget.hpp"
#include "formats/check.hpp"
#include "formats/text.hpp"
#include "numbers/rounding.hpp"

namespace formats {
namespace {

// A line's text before its numbers and after them, each copied by one move of fixed length.
using Piece = PaddedText<8>;
constexpr std::array<Piece, arithmetic::quantity_count> line_starts = [] {
  std::array<Piece, arithmetic::quantity_count> pieces{};
  for (std::size_t q = 0; q < pieces.size(); ++q) {
    pieces.at(q) = Piece{arithmetic::quantities.at(q).aligned, " = "};
  }
  return pieces;
}();
constexpr std::array<Piece, arithmetic::quantity_count> line_ends = [] {
  std::array<Piece, arithmetic::quantity_count> pieces{};
  for (std::size_t q = 0; q < pieces.size(); ++q) {
    const std::string_view unit = arithmetic::quantities.at(q).unit;
    pieces.at(q) = unit.empty() ? Piece{"\n"} : Piece{" ", unit, "\n"};
  }
  return pieces;
}();

// The unit of a derived quantity's summary figures, " Ohm", or "" for a ratio.
std::string unit_after(std::size_t q) {
  const std::string_view unit = arithmetic::quantities.at(q).unit;
  return unit.empty() ? std::string{} : " " + std::string{unit};
}

void append_rounded(std::string& text, double value, double uncertainty) {
  std::array<char, rounded_max> digits;  // not cleared
  text.append(digits.data(), format_rounded(value, uncertainty, digits.data()));
}

void append_significant(std::string& text, double x, int digits) {
  std::array<char, shortest_max> buffer;  // not cleared
  text.append(buffer.data(), format_significant(x, digits, buffer.data()));
}

// The block of one quantity, as the class comment shows it.
std::string quantity_block(std::size_t q, const arithmetic::Figures& f) {
  const std::string unit = unit_after(q);
  std::string text{arithmetic::quantities.at(q).aligned};
  text += ": n = ";
  append_count(text, f.n);
  text += ", excluded = ";
  append_count(text, f.excluded);
  text += '\n';
  if (f.weighted_mean) {
    text += "      weighted mean = ";
    append_rounded(text, *f.weighted_mean, *f.weighted_uncertainty);
    text += unit;
    text += '\n';
  }
  if (f.chi2) {
    text += "      chi2 = ";
    append_significant(text, *f.chi2, 3);
    text += ", dof = ";
    append_count(text, *f.dof);
    text += ", Birge ratio = ";
    append_significant(text, *f.birge_ratio, 3);
    text += ", p-value = ";
    append_significant(text, *f.p_value, 2);
    text += '\n';
  }
  if (f.scaled_uncertainty) {
    text += "      scaled = ";
    append_rounded(text, *f.weighted_mean, *f.scaled_uncertainty);
    text += unit;
    text += " (uncertainty times the Birge ratio)\n";
  }
  // The mean of one cycle is its value, already shown as the weighted mean.
  if (f.standard_error) {
    text += "      mean = ";
    append_rounded(text, *f.mean, *f.standard_error);
    text += unit;
    text += " (standard error)\n";
  }
  return text;
}

}  // namespace

void Rounded::cycle(const Cycle& c) noexcept {
  for (std::size_t q = 0; q < arithmetic::quantity_count; ++q) {
    const arithmetic::Estimate& e = c.derived.estimates[q];
    // Written in place in the output buffer.
    char* p = out_.reserve(sizeof(Piece::bytes) + rounded_max + sizeof(Piece::bytes));
    p = line_starts[q].write(p);
    p = format_rounded(e.value, e.u, p);
    p = line_ends[q].write(p);
    out_.commit(p);
  }
  if (c.check != nullptr) out_.write(check_lines(*c.check, CheckNumbers::rounded));
  if (c.budget != nullptr) {
    out_.write(budget_lines(*c.budget, c.derived, layout_.sources, BudgetNumbers::rounded));
  }
}

void Rounded::summary(const Summary& s) noexcept {
  std::string text = "summary of ";
  append_count(text, s.cycles);
  text += s.cycles == 1 ? " cycle\n" : " cycles\n";
  for (std::size_t n = 0; n < s.quantities.size(); ++n) {
    text += quantity_block(arithmetic::first_derived + n, s.quantities.at(n));
  }
  out_.write(text);
}

}  // namespace formats
