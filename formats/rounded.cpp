// The ten rounded lines, and the summary with rounded figures.
#include "formats/rounded.hpp"
#include "formats/check.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/rounding.hpp"
#include "formats/text.hpp"

namespace formats {
namespace {

// Units of the six derived quantities, in the order of arithmetic::Derived.
constexpr std::array<std::string_view, 6> derived_units{"", "", " Ohm", " S", " Ohm", " Ohm"};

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
  struct Line {
    std::string_view label;
    double value;
    double uncertainty;
    std::string_view unit;
  };
  const arithmetic::Readings& r = c.readings;
  const arithmetic::Derived& d = c.derived;
  const std::array<Line, 10> lines{{
      {"  U'", r.U1, bench_.du, " V"},
      {"  I'", r.I1, bench_.di, " A"},
      {" U''", r.U2, bench_.du, " V"},
      {" I''", r.I2, bench_.di, " A"},
      {aligned_labels[0], d.i, d.di, derived_units[0]},
      {aligned_labels[1], d.u, d.du, derived_units[1]},
      {aligned_labels[2], d.R, d.dR, derived_units[2]},
      {aligned_labels[3], d.P, d.dP, derived_units[3]},
      {aligned_labels[4], d.ra, d.dra, derived_units[4]},
      {aligned_labels[5], d.rv, d.drv, derived_units[5]},
  }};
  for (const Line& line : lines) {
    // Written in place in the output buffer.
    char* p = out_.reserve(4 + 3 + rounded_max + 5);
    p += line.label.copy(p, line.label.size());
    p += std::string_view{" = "}.copy(p, 3);
    p = format_rounded(line.value, line.uncertainty, p);
    p += line.unit.copy(p, line.unit.size());
    *p++ = '\n';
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
