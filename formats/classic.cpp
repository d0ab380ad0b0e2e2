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

// Each line's text before its value, "label=", copied by one move of fixed length.
constexpr std::array<PaddedText<8>, arithmetic::quantity_count> line_starts = [] {
  std::array<PaddedText<8>, arithmetic::quantity_count> starts{};
  for (std::size_t q = 0; q < starts.size(); ++q) {
    starts.at(q) = PaddedText<8>{arithmetic::quantities.at(q).label, "="};
  }
  return starts;
}();

// "name=x" after a blank, x with six decimals.
void append_figure(std::string& text, std::string_view name, double x) {
  text += ' ';
  text += name;
  text += '=';
  append_fixed(text, x);
}

// The result of one quantity, as the class comment shows it.
std::string result_block(std::string_view label, const arithmetic::Result& r) {
  std::string text{label};
  text += ": n=";
  append_count(text, r.n);
  text += " excluded=";
  append_count(text, r.excluded);
  text += '\n';
  if (!r.mean) return text;
  append_figure(text, "mean", *r.mean);
  text += " (+/-) ";
  append_fixed(text, *r.u_c);
  if (r.u_A) {
    append_figure(text, "u_A", *r.u_A);
    text += " nu_A=";
    append_count(text, *r.nu_A);
  }
  append_figure(text, "u_B", *r.u_B);
  text += "\n coverage=";
  std::array<char, shortest_max> percent;
  text.append(percent.data(), format_shortest(r.coverage, percent.data()));
  text += '%';
  append_figure(text, "k", *r.k);
  append_figure(text, "nu_eff", *r.nu_eff);
  append_figure(text, "U", *r.U);
  text += '\n';
  return text;
}

// The consistency check of one quantity, as the class comment shows it.
std::string consistency_block(const arithmetic::Consistency& c) {
  std::string text = " consistency: n=";
  append_count(text, c.n);
  text += " excluded=";
  append_count(text, c.excluded);
  text += '\n';
  if (c.weighted_mean) {
    text += " weighted mean=";
    append_fixed(text, *c.weighted_mean);
    text += " (+/-) ";
    append_fixed(text, *c.weighted_uncertainty);
    if (c.shared_uncertainty) {
      append_figure(text, "independent", *c.independent_uncertainty);
      append_figure(text, "shared", *c.shared_uncertainty);
    }
    text += '\n';
  }
  if (c.chi2) {
    text += " chi2=";
    append_fixed(text, *c.chi2);
    text += " dof=";
    append_count(text, *c.dof);
    text += " Birge ratio=";
    append_fixed(text, *c.birge_ratio);
    text += " p-value=";
    append_fixed(text, *c.p_value);
    text += '\n';
  }
  if (c.scaled_uncertainty) {
    text += " scaled uncertainty=";
    append_fixed(text, *c.scaled_uncertainty);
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
  // Nearly every tail is short, and a copy of a fixed length is a few moves where one of a
  // varying length is a call. The room reserved for a line reaches past it, and so do the
  // tail's bytes.
  constexpr std::size_t short_tail = 32;
  static_assert(sizeof(bytes) >= short_tail);
  std::memcpy(out, bytes.data(), size <= short_tail ? short_tail : size);
  return out + size;
}

void Classic::cycle(const Cycle& c) noexcept {
  constexpr std::size_t line_max = 8 + fixed_max + sizeof(Tail::bytes);
  // Each line is written in place in the output buffer.
  for (std::size_t q = 0; q < arithmetic::quantity_count; ++q) {
    const arithmetic::Estimate& e = c.derived.estimates[q];
    char* p = out_.reserve(line_max);
    p = line_starts[q].write(p);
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
  if (c.check != nullptr) out_.write(check_lines(*c.check, CheckNumbers::fixed, layout_.sources));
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
    text += result_block(trimmed(aligned), s.quantities.at(n).result);
    text += consistency_block(s.quantities.at(n).consistency);
  }
  out_.write(text);
}

}  // namespace formats
