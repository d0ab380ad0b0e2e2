// The ten rounded lines, and the summary with rounded figures.
#include "formats/rounded.hpp"
#include "formats/check.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/text.hpp"
#include "numbers/rounding.hpp"

namespace formats {
namespace {

// Units of the six derived quantities, in the order of arithmetic::Derived.
constexpr std::array<std::string_view, 6> derived_units{"", "", " Ohm", " S", " Ohm", " Ohm"};

// The labels of the ten lines, and their units, in the order of the lines.
constexpr std::array<std::string_view, 10> line_labels{"  U'",
                                                       "  I'",
                                                       " U''",
                                                       " I''",
                                                       aligned_labels[0],
                                                       aligned_labels[1],
                                                       aligned_labels[2],
                                                       aligned_labels[3],
                                                       aligned_labels[4],
                                                       aligned_labels[5]};
constexpr std::array<std::string_view, 10> line_units{" V",
                                                      " A",
                                                      " V",
                                                      " A",
                                                      derived_units[0],
                                                      derived_units[1],
                                                      derived_units[2],
                                                      derived_units[3],
                                                      derived_units[4],
                                                      derived_units[5]};

// A line's text before its numbers and after them, each copied by one move of fixed length.
using Piece = PaddedText<8>;
constexpr std::array<Piece, 10> line_starts = [] {
  std::array<Piece, 10> pieces{};
  for (std::size_t n = 0; n < pieces.size(); ++n) pieces.at(n) = Piece{line_labels.at(n), " = "};
  return pieces;
}();
constexpr std::array<Piece, 10> line_ends = [] {
  std::array<Piece, 10> pieces{};
  for (std::size_t n = 0; n < pieces.size(); ++n) pieces.at(n) = Piece{line_units.at(n), "\n"};
  return pieces;
}();

// A value and its uncertainty.
struct Numbers {
  double value;
  double uncertainty;
};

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
  const std::string_view unit = derived_units.at(q);
  std::string text{aligned_labels.at(q)};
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
  const arithmetic::Readings& r = c.readings;
  const arithmetic::Derived& d = c.derived;
  const std::array<Numbers, 10> lines{{
      {r.U1, bench_.du},
      {r.I1, bench_.di},
      {r.U2, bench_.du},
      {r.I2, bench_.di},
      {d.i, d.di},
      {d.u, d.du},
      {d.R, d.dR},
      {d.P, d.dP},
      {d.ra, d.dra},
      {d.rv, d.drv},
  }};
  for (std::size_t n = 0; n < lines.size(); ++n) {
    // Written in place in the output buffer.
    char* p = out_.reserve(sizeof(Piece::bytes) + rounded_max + sizeof(Piece::bytes));
    p = line_starts.at(n).write(p);
    p = format_rounded(lines.at(n).value, lines.at(n).uncertainty, p);
    p = line_ends.at(n).write(p);
    out_.commit(p);
  }
  if (c.check != nullptr) out_.write(check_lines(*c.check, CheckNumbers::rounded));
}

void Rounded::summary(const Summary& s) noexcept {
  std::string text = "summary of ";
  append_count(text, s.cycles);
  text += s.cycles == 1 ? " cycle\n" : " cycles\n";
  for (std::size_t q = 0; q < s.quantities.size(); ++q) {
    text += quantity_block(q, s.quantities.at(q));
  }
  out_.write(text);
}

}  // namespace formats
