// The ten rounded lines, and the summary with rounded figures.
#include "formats/rounded.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "arithmetic/distributions.hpp"
#include "arithmetic/quantities.hpp"
#include "formats/budget.hpp"
#include "formats/check.hpp"
#include "formats/text.hpp"
#include "numbers/rounding.hpp"

namespace formats {
namespace {

// A line's text before its numbers and after them, each copied by one move of fixed length.
using Piece = PaddedText<8>;
// Built at compile time and indexed by the quantity's place in the table, the same index as
// Derived::estimates. A label of four columns and " = " take 7 of the piece's 8 bytes, so a wider
// label needs a larger Piece.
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
    // A quantity without a unit gets the line end alone, so that its line does not end in a blank.
    pieces.at(q) = unit.empty() ? Piece{"\n"} : Piece{" ", unit, "\n"};
  }
  return pieces;
}();

// The unit of a derived quantity's summary figures, " Ohm", or "" for a ratio.
std::string unit_after(std::size_t q) {
  const std::string_view unit = arithmetic::quantities.at(q).unit;
  // The blank belongs to the returned text, so callers append it without testing for a unit
  // themselves.
  return unit.empty() ? std::string{} : " " + std::string{unit};
}

void append_rounded(std::string& text, double value, double uncertainty) {
  std::array<char, rounded_max> digits;
  // The formatter returns the end of what it wrote, so the two pointers delimit the text and the
  // unset rest of the buffer is never read.
  text.append(digits.data(), format_rounded(value, uncertainty, digits.data()));
}

void append_significant(std::string& text, double x, int digits) {
  std::array<char, shortest_max> buffer;
  text.append(buffer.data(), format_significant(x, digits, buffer.data()));
}

// An uncertainty on its own, to two significant digits as a result's is (JCGM 100, 7.2.6);
// 0 as "0".
void append_uncertainty(std::string& text, double u) {
  if (u == 0) {
    text += '0';
  } else {
    append_significant(text, u, 2);
  }
}

// "k = 1.96", and ", nu_eff = 7.3" when the degrees of freedom are finite: k to three
// significant digits, nu_eff to two but never coarser than units.
void append_coverage_factor(std::string& text, double k, double nu_eff) {
  text += "k = ";
  append_significant(text, k, 3);
  // Infinite degrees of freedom mean that k is the normal distribution's, and k then stands alone.
  // A finite 123.4 is written "123", not "120", because of the units limit.
  if (std::isfinite(nu_eff)) {
    text += ", nu_eff = ";
    append_significant(text, nu_eff, 2);
  }
}

// The line to copy, as the class comment shows it.
std::string report_line(std::size_t q, const arithmetic::Result& r) {
  const std::string unit = unit_after(q);
  std::string text = "report ";
  text += trimmed(arithmetic::quantities.at(q).aligned);
  // This return guards the dereferences below: u_c, u_B, U, k and nu_eff are read without a test
  // of their own, so a result that has a mean must have them all. Only u_A is tested separately.
  if (!r.mean) {
    text += ": no cycle with a finite value and uncertainty (excluded = ";
    append_count(text, r.excluded);
    return text + ")\n";
  }
  text += " = ";
  // The mean takes its decimal place from u_c, not from U, which is rounded on its own further
  // down. With u_c = 6.1 and k = 1.96 the mean shows one decimal while the interval reads "+/-
  // 12".
  append_rounded(text, *r.mean, *r.u_c);
  text += unit;
  text += " (n = ";
  append_count(text, r.n);
  if (r.excluded != 0) {
    text += ", excluded ";
    append_count(text, r.excluded);
  }
  if (r.u_A) {
    text += "; Type A ";
    append_uncertainty(text, *r.u_A);
    text += ", Type B ";
  } else {
    text += "; Type B ";
  }
  append_uncertainty(text, *r.u_B);
  text += "); ";
  append_shortest(text, r.coverage);
  text += " % interval +/- ";
  append_uncertainty(text, *r.U);
  text += unit;
  text += " (";
  append_coverage_factor(text, *r.k, *r.nu_eff);
  text += ")\n";
  return text;
}

// The consistency block of one quantity, as the class comment shows it.
std::string consistency_block(std::size_t q, const arithmetic::Consistency& c) {
  const std::string unit = unit_after(q);
  // The label keeps its padding here, unlike in the report line, so that the colons of the blocks
  // line up.
  std::string text{arithmetic::quantities.at(q).aligned};
  text += ": n = ";
  append_count(text, c.n);
  text += ", excluded = ";
  append_count(text, c.excluded);
  text += '\n';
  // Each of the three parts depends on one optional figure that stands for its companions:
  // weighted_mean for weighted_uncertainty, chi2 for dof, birge_ratio and p_value. Whoever fills a
  // Consistency must set them together.
  if (c.weighted_mean) {
    text += "      weighted mean = ";
    append_rounded(text, *c.weighted_mean, *c.weighted_uncertainty);
    text += unit;
    // Set only when shared sources were taken out; independent_uncertainty must then be set too.
    if (c.shared_uncertainty) {
      text += " (independent ";
      append_uncertainty(text, *c.independent_uncertainty);
      text += ", shared ";
      append_uncertainty(text, *c.shared_uncertainty);
      text += ')';
    }
    text += '\n';
  }
  if (c.chi2) {
    text += "      chi2 = ";
    append_significant(text, *c.chi2, 3);
    text += ", dof = ";
    append_count(text, *c.dof);
    text += ", Birge ratio = ";
    append_significant(text, *c.birge_ratio, 3);
    text += ", p-value = ";
    append_significant(text, *c.p_value, 2);
    text += '\n';
  }
  // Reads weighted_mean outside the test above, so a scaled uncertainty must never come without a
  // weighted mean.
  if (c.scaled_uncertainty) {
    text += "      scaled = ";
    // The mean is rounded afresh to the larger uncertainty and can lose a decimal against the line
    // above: 9.04 +/- 0.85 becomes 9.0 +/- 1.4 at a Birge ratio of 1.65.
    append_rounded(text, *c.weighted_mean, *c.scaled_uncertainty);
    text += unit;
    text += " (uncertainty times the Birge ratio)\n";
  }
  return text;
}

// Whether any quantity's consistency check has shared sources taken out.
bool any_shared(const Summary& s) noexcept {
  return std::any_of(s.quantities.begin(), s.quantities.end(), [](const arithmetic::Figures& f) {
    return f.consistency.shared_uncertainty.has_value();
  });
}

}  // namespace

Rounded::Rounded(io::Output& out, Layout layout) noexcept : out_(out), layout_(layout) {
  // Without a coverage k_ stays 0 and the tail empty; cycle() tests the same option before it uses
  // either.
  if (!layout_.coverage) return;
  // Infinite degrees of freedom select the normal distribution, so k is the same for every cycle
  // and the tail can be made once here.
  k_ = arithmetic::coverage_factor_at(*layout_.coverage, std::numeric_limits<double>::infinity());
  expanded_tail_ = " (";
  append_shortest(expanded_tail_, *layout_.coverage);
  expanded_tail_ += " %, k = ";
  append_significant(expanded_tail_, k_, 3);
  expanded_tail_ += ", first order)\n";
}

void Rounded::cycle(const Cycle& c) noexcept {
  for (std::size_t q = 0; q < arithmetic::quantity_count; ++q) {
    const arithmetic::Estimate& e = c.derived.estimates[q];
    // Written in place in the output buffer.
    char* p = out_.reserve(sizeof(Piece::bytes) + rounded_max + sizeof(Piece::bytes));
    // Each piece is copied at its full padded length, which is why the reservation counts whole
    // pieces. The next write starts at the end of the text and covers the padding.
    p = line_starts[q].write(p);
    p = format_rounded(e.value, e.u, p);
    p = line_ends[q].write(p);
    // Commits up to the end of the text only, so the padding of the last piece stays out of the
    // output.
    out_.commit(p);
  }
  // These parts follow the ten lines in a fixed order: expanded uncertainties, check, budget.
  if (layout_.coverage) out_.write(expanded_lines(c.derived));
  if (c.check != nullptr) out_.write(check_lines(*c.check, CheckNumbers::rounded, layout_.sources));
  if (c.budget != nullptr) {
    out_.write(budget_lines(*c.budget, c.derived, layout_.sources, BudgetNumbers::rounded));
  }
}

std::string Rounded::expanded_lines(const arithmetic::Derived& d) const {
  std::string text;
  for (std::size_t q = arithmetic::first_derived; q < arithmetic::quantity_count; ++q) {
    const arithmetic::Estimate& e = d.estimates.at(q);
    text += arithmetic::quantities.at(q).aligned;
    text += " = ";
    // Multiplies the unrounded u, then rounds once: 3.1 times 1.96 is 6.076, written 6.1. The
    // value is rounded to this larger uncertainty, so it may show fewer decimals than in the
    // cycle's own line.
    append_rounded(text, e.value, k_ * e.u);
    text += unit_after(q);
    text += expanded_tail_;
  }
  return text;
}

void Rounded::summary(const Summary& s) noexcept {
  std::string text = "summary of ";
  append_count(text, s.cycles);
  text += s.cycles == 1 ? " cycle\n" : " cycles\n";
  for (std::size_t n = 0; n < s.quantities.size(); ++n) {
    // The summary's array starts at the first derived quantity, so its index is shifted to reach
    // the label and unit in the table.
    text += report_line(arithmetic::first_derived + n, s.quantities.at(n).result);
  }
  // One heading serves all the blocks, so a single quantity with shared sources is enough to
  // choose the first wording.
  text += any_shared(s) ? "consistency: weighted mean and chi2 from the sources not shared "
                          "between cycles, the shared ones added to its uncertainty\n"
                        : "consistency: weighted mean and chi2, valid only if the cycles' "
                          "errors are independent\n";
  for (std::size_t n = 0; n < s.quantities.size(); ++n) {
    text += consistency_block(arithmetic::first_derived + n, s.quantities.at(n).consistency);
  }
  out_.write(text);
}

}  // namespace formats
