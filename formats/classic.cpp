// The ten lines of the classic report.
#include "formats/classic.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/budget.hpp"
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

char* Classic::Tail::write(double uncertainty, char* out) noexcept {
  if (size == 0 || std::bit_cast<std::uint64_t>(uncertainty) != std::bit_cast<std::uint64_t>(u)) {
    char* p = bytes.data() + separator.copy(bytes.data(), separator.size());
    p = format_fixed(uncertainty, p);
    *p++ = '\n';
    size = static_cast<std::size_t>(p - bytes.data());
    u = uncertainty;
  }
  std::memcpy(out, bytes.data(), size);
  return out + size;
}

void Classic::cycle(const Cycle& c) noexcept {
  constexpr std::size_t line_max = 8 + fixed_max + sizeof(Tail::bytes);
  // Each line is written in place in the output buffer.
  for (std::size_t q = 0; q < arithmetic::quantity_count; ++q) {
    const std::string_view label = arithmetic::quantities[q].label;
    const arithmetic::Estimate& e = c.derived.estimates[q];
    char* p = out_.reserve(line_max);
    p = label.copy(p, label.size()) + p;
    *p++ = '=';
    p = format_fixed(e.value, p);
    if (q < arithmetic::first_derived) {
      p = reading_tails_[q].write(e.u, p);
    } else {
      p = separator.copy(p, separator.size()) + p;
      p = format_fixed(e.u, p);
      *p++ = '\n';
    }
    out_.commit(p);
  }
  if (c.check != nullptr) out_.write(check_lines(*c.check, CheckNumbers::fixed));
  if (c.budget != nullptr) {
    out_.write(budget_lines(*c.budget, c.derived, layout_.sources, BudgetNumbers::fixed));
  }
}

void Classic::summary(const Summary& s) noexcept {
  std::string text = "summary of ";
  append_count(text, s.cycles);
  text += s.cycles == 1 ? " cycle\n" : " cycles\n";
  for (std::size_t n = 0; n < s.quantities.size(); ++n) {
    const std::string_view aligned =
        arithmetic::quantities.at(arithmetic::first_derived + n).aligned;
    text += quantity_block(trimmed(aligned), s.quantities.at(n));
  }
  out_.write(text);
}

}  // namespace formats
