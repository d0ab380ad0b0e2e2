// The ten lines of the classic report.
#include "formats/classic.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "formats/fixed.hpp"

namespace formats {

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
  for (const Line& line : lines) {
    std::array<char, 8 + fixed_max + separator.size() + fixed_max + 1> text;  // not cleared
    char* p = line.label.copy(text.data(), line.label.size()) + text.data();
    p = format_fixed(line.value, p);
    p += separator.copy(p, separator.size());
    p = format_fixed(line.uncertainty, p);
    *p++ = '\n';
    out_.write({text.data(), static_cast<std::size_t>(p - text.data())});
  }
}

}  // namespace formats
