// The ten lines of the classic report.
#include "formats/classic.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/check.hpp"
#include "formats/fixed.hpp"

namespace formats {
namespace {

void append_fixed(std::string& text, double x) {
  std::array<char, fixed_max> digits;  // not cleared
  text.append(digits.data(), format_fixed(x, digits.data()));
}

void append_count(std::string& text, std::uint64_t n) {
  std::array<char, 20> digits;  // not cleared
  text.append(digits.data(), std::to_chars(digits.data(), digits.data() + 20, n).ptr);
}

// The block of one quantity, as the class comment shows it.
std::string quantity_block(std::string_view label, const arithmetic::Figures& f) {
  std::string text{label};
  text += ": n=";
  append_count(text, f.n);
  text += " excluded=";
  append_count(text, f.excluded);
  text += '\n';
  if (f.weighted_mean) {
    text += " weighted mean=";
    append_fixed(text, *f.weighted_mean);
    text += " (+/-) ";
    append_fixed(text, *f.weighted_uncertainty);
    text += '\n';
  }
  if (f.chi2) {
    text += " chi2=";
    append_fixed(text, *f.chi2);
    text += " dof=";
    append_count(text, *f.dof);
    text += " Birge ratio=";
    append_fixed(text, *f.birge_ratio);
    text += " p-value=";
    append_fixed(text, *f.p_value);
    text += '\n';
  }
  if (f.scaled_uncertainty) {
    text += " scaled uncertainty=";
    append_fixed(text, *f.scaled_uncertainty);
    text += '\n';
  }
  // The mean of one cycle is its value, already shown as the weighted mean.
  if (f.standard_error) {
    text += " mean=";
    append_fixed(text, *f.mean);
    text += " (+/-) ";
    append_fixed(text, *f.standard_error);
    text += '\n';
  }
  return text;
}

}  // namespace

void Classic::cycle(const Cycle& c) noexcept {
  struct Line {
    std::string_view label;
    double value;
    double uncertainty;
  };
  const arithmetic::Readings& r = c.readings;
  const arithmetic::Derived& d = c.derived;
  const std::array<Line, 10> lines{{
      {" U'=", r.U1, bench_.du},
      {" I'=", r.I1, bench_.di},
      {"U''=", r.U2, bench_.du},
      {"I''=", r.I2, bench_.di},
      {"dI/I=", d.i, d.di},
      {"dU/U=", d.u, d.du},
      {"  R=", d.R, d.dR},
      {"1/R=", d.P, d.dP},
      {"ra=", d.ra, d.dra},
      {"rv=", d.rv, d.drv},
  }};
  constexpr std::string_view separator = " (+/-) ";
  constexpr std::size_t line_max = 8 + fixed_max + separator.size() + fixed_max + 1;
  for (const Line& line : lines) {
    // Written in place in the output buffer.
    char* p = out_.reserve(line_max);
    p += line.label.copy(p, line.label.size());
    p = format_fixed(line.value, p);
    p += separator.copy(p, separator.size());
    p = format_fixed(line.uncertainty, p);
    *p++ = '\n';
    out_.commit(p);
  }
  if (c.check != nullptr) out_.write(check_lines(*c.check, CheckNumbers::fixed));
}

void Classic::summary(const Summary& s) noexcept {
  constexpr std::array<std::string_view, 6> labels{"dI/I", "dU/U", "R", "1/R", "ra", "rv"};
  std::string text = "summary of ";
  append_count(text, s.cycles);
  text += s.cycles == 1 ? " cycle\n" : " cycles\n";
  for (std::size_t q = 0; q < labels.size(); ++q) {
    text += quantity_block(labels.at(q), s.quantities.at(q));
  }
  out_.write(text);
}

}  // namespace formats
