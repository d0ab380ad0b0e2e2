// The ten lines of the classic report.
#include "formats/classic.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/check.hpp"
#include "formats/text.hpp"
#include "numbers/fixed.hpp"

namespace formats {
namespace {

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

Classic::Tail::Tail(double uncertainty) noexcept {
  char* p = bytes.data() + separator.copy(bytes.data(), separator.size());
  p = format_fixed(uncertainty, p);
  *p++ = '\n';
  size = static_cast<std::size_t>(p - bytes.data());
}

void Classic::cycle(const Cycle& c) noexcept {
  using Label = PaddedText<8>;
  struct Line {
    Label label;
    double value;
    double uncertainty;
  };
  const arithmetic::Readings& r = c.readings;
  const arithmetic::Derived& d = c.derived;
  // The readings' uncertainties are the instruments', the same in every cycle: the ends of
  // their lines are written once, beforehand.
  struct Reading {
    Label label;
    double value;
    const Tail& tail;
  };
  const std::array<Reading, 4> readings{{
      {Label{" U'="}, r.U1, voltage_tail_},
      {Label{" I'="}, r.I1, current_tail_},
      {Label{"U''="}, r.U2, voltage_tail_},
      {Label{"I''="}, r.I2, current_tail_},
  }};
  const std::array<Line, 6> derived{{
      {Label{"dI/I="}, d.i, d.di},
      {Label{"dU/U="}, d.u, d.du},
      {Label{"  R="}, d.R, d.dR},
      {Label{"1/R="}, d.P, d.dP},
      {Label{"ra="}, d.ra, d.dra},
      {Label{"rv="}, d.rv, d.drv},
  }};
  static constexpr Label padded_separator{separator};
  constexpr std::size_t line_max = 8 + fixed_max + sizeof(Tail::bytes);
  // Each line is written in place in the output buffer.
  for (const Reading& reading : readings) {
    char* p = reading.label.write(out_.reserve(line_max));
    p = format_fixed(reading.value, p);
    // A copy of fixed length is a few moves, a call otherwise; the room reserved and the
    // tail's bytes both reach past it.
    constexpr std::size_t short_tail = 32;
    std::memcpy(p, reading.tail.bytes.data(), short_tail);
    if (reading.tail.size > short_tail) {
      std::memcpy(p, reading.tail.bytes.data(), reading.tail.size);
    }
    out_.commit(p + reading.tail.size);
  }
  for (const Line& line : derived) {
    char* p = line.label.write(out_.reserve(line_max));
    p = format_fixed(line.value, p);
    p = padded_separator.write(p);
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
