// Report formatting with std::to_chars, which rounds exactly as the C library's "%f".
#include "dialogue/report.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "arithmetic/constants.hpp"

namespace dialogue {

using arithmetic::Istep;
using arithmetic::Ustep;

char* format_fixed(double x, char* out) noexcept {
  // printf would write "-nan" for a NaN with its sign bit set, which 0/0 gives on common
  // hardware; a sign on "not a number" means nothing to a reader.
  if (std::isnan(x)) return std::string_view{"nan"}.copy(out, 3) + out;
  return std::to_chars(out, out + fixed_max, x, std::chars_format::fixed, 6).ptr;
}

void write_report(Output& out, const arithmetic::Readings& r,
                  const arithmetic::Derived& d) noexcept {
  struct Line {
    std::string_view label;
    double value;
    double uncertainty;
  };
  const std::array<Line, 10> lines{{
      {" U'=", r.U1, Ustep},
      {" I'=", r.I1, Istep},
      {"U''=", r.U2, Ustep},
      {"I''=", r.I2, Istep},
      {"dI/I=", d.i, d.di},
      {"dU/U=", d.u, d.du},
      {"  R=", d.R, d.dR},
      {"1/R=", d.P, d.dP},
      {"ra=", d.ra, d.dra},
      {"rv=", d.rv, d.drv},
  }};
  constexpr std::string_view separator = " (+/-) ";
  for (const Line& line : lines) {
    std::array<char, 8 + fixed_max + separator.size() + fixed_max + 1> text{};
    char* p = line.label.copy(text.data(), line.label.size()) + text.data();
    p = format_fixed(line.value, p);
    p += separator.copy(p, separator.size());
    p = format_fixed(line.uncertainty, p);
    *p++ = '\n';
    out.write({text.data(), static_cast<std::size_t>(p - text.data())});
  }
}

}  // namespace dialogue
