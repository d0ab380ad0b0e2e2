// The budget's lines, csv fields and json member.
#include "formats/budget.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/text.hpp"
#include "numbers/fixed.hpp"
#include "numbers/rounding.hpp"
#include "numbers/shortest.hpp"

namespace formats {
namespace {

using arithmetic::Term;

using arithmetic::finite;

// Formats into a stack buffer of shortest_max bytes and appends just the length that
// format_significant() returns, so the text needs no terminator.
void append_significant(std::string& text, double x, int digits) {
  std::array<char, shortest_max> buffer;
  text.append(buffer.data(), format_significant(x, digits, buffer.data()));
}

// "92 %", or "<1 %" below half a per cent.
void append_percent(std::string& text, double share) {
  // Rounding comes before the test, so the limit is half a per cent: a share of 0.004 becomes 0
  // and reads "<1 %", 0.005 becomes 1 and reads "1 %", and 0.917431 reads "92 %".
  const double percent = std::round(share * 100);
  if (percent < 1) {
    text += "<1 %";
    return;
  }
  append_count(text, static_cast<std::uint64_t>(percent));
  text += " %";
}

// Dereferences t.share without a test, so the caller must have found it present, as
// append_quantity() does.
void append_term(std::string& text, const Term& t, std::string_view unit, BudgetNumbers numbers) {
  if (numbers == BudgetNumbers::fixed) {
    append_fixed(text, t.contribution);
    text += " share ";
    append_fixed(text, *t.share);
    return;
  }
  append_significant(text, t.contribution, 2);
  // A ratio has an empty unit; without the test its line would hold two spaces before the share.
  if (!unit.empty()) (text += ' ') += unit;
  text += ' ';
  append_percent(text, *t.share);
}

void append_quantity(std::string& text, std::size_t n, const arithmetic::Budget& budget,
                     const arithmetic::Estimate& e, std::span<const arithmetic::Source> sources,
                     BudgetNumbers numbers) {
  // n counts from the first derived quantity: the quantities table needs the offset first_derived,
  // while budget.terms is indexed by n itself.
  const arithmetic::Quantity& q = arithmetic::quantities.at(arithmetic::first_derived + n);
  text += "budget ";
  text += q.aligned;
  text += ": ";
  // Must precede the test for zero: an infinite value with u = 0 would otherwise read "no
  // uncertainty".
  if (!finite(e.value) || !finite(e.u)) {
    text += "no budget: its value or uncertainty is not finite\n";
    return;
  }
  if (e.u == 0) {
    text += "no uncertainty\n";
    return;
  }
  const auto& terms = budget.terms.at(n);
  // The sources that move the quantity, in falling order of share.
  std::vector<std::size_t> order;
  for (std::size_t s = 0; s < budget.sources; ++s) {
    // A sensitivity that is NaN also compares unequal to 0, so its source stays listed instead of
    // vanishing from the line.
    if (terms.at(s).c != 0) order.push_back(s);
  }
  // Indices are sorted, not terms, because s also finds the source's name. A missing share counts
  // as 0 and so sorts behind the positive ones: shares 0.08, none, 0.92 give the order 2, 0, 1.
  std::stable_sort(order.begin(), order.end(), [&terms](std::size_t a, std::size_t b) {
    return terms.at(a).share.value_or(0) > terms.at(b).share.value_or(0);
  });
  const char* separator = "";
  for (const std::size_t s : order) {
    const Term& t = terms.at(s);
    text += separator;
    text += sources[s].name;
    text += ' ';
    if (t.share) {
      append_term(text, t, q.unit, numbers);
    } else {
      text += "not finite";
    }
    separator = ", ";
  }
  text += '\n';
}

// A json value: the number in shortest form, or null.
char* write_value(std::optional<double> x, char* p) noexcept {
  // JSON has no literal for NaN or infinity, so these share null with an absent value.
  if (!x || !finite(*x)) return write_text("null", p);
  return format_shortest(*x, p);
}

// A json string of a source's name or key; the quote, the backslash and control bytes
// escaped.
char* write_string(std::string_view text, char* p) noexcept {
  *p++ = '"';
  for (const char c : text) {
    // Plain char may be signed; bytes from 0x80 up would then be negative, pass the test for
    // control bytes and be escaped. As unsigned they are copied unchanged, which keeps UTF-8 names
    // intact.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = c;
    } else if (byte < 0x20) {
      constexpr std::string_view hex = "0123456789abcdef";
      p = write_text("\\u00", p);
      *p++ = hex[byte >> 4U];
      *p++ = hex[byte & 15U];
    } else {
      *p++ = c;
    }
  }
  *p++ = '"';
  return p;
}

}  // namespace

std::string budget_lines(const arithmetic::Budget& budget, const arithmetic::Derived& derived,
                         std::span<const arithmetic::Source> sources, BudgetNumbers numbers) {
  std::string text;
  for (std::size_t n = 0; n < arithmetic::derived_count; ++n) {
    // The estimates hold the quantities before the derived ones too, hence the offset that n
    // itself does not carry.
    append_quantity(text, n, budget, derived.estimates.at(arithmetic::first_derived + n), sources,
                    numbers);
  }
  return text;
}

// The loops nest as in budget_row(), quantity outside and source inside; changing one without the
// other would put contributions under the wrong columns.
std::string budget_header(std::span<const arithmetic::Source> sources) {
  std::string text;
  for (std::size_t n = 0; n < arithmetic::derived_count; ++n) {
    for (const arithmetic::Source& s : sources) {
      text += ',';
      text += arithmetic::quantities.at(arithmetic::first_derived + n).key;
      text += "_u_";
      text += s.key;
    }
  }
  return text;
}

// Returns the end of the text and writes no terminator, so the caller takes the length from the
// pointer.
char* budget_row(const arithmetic::Budget& budget, const arithmetic::Derived& derived,
                 char* out) noexcept {
  char* p = out;
  for (std::size_t n = 0; n < arithmetic::derived_count; ++n) {
    const arithmetic::Estimate& e = derived.estimates.at(arithmetic::first_derived + n);
    const bool computed = finite(e.value) && finite(e.u);
    for (std::size_t s = 0; s < budget.sources; ++s) {
      *p++ = ',';
      const double contribution = budget.terms.at(n).at(s).contribution;
      // The comma is already written, so a skipped number leaves an empty field and later columns
      // keep their places. A contribution of zero is finite and is written.
      if (computed && finite(contribution)) p = format_shortest(contribution, p);
    }
  }
  return p;
}

// Writes a bare member without enclosing braces or a leading comma, which are left to the caller.
// `sources` must have at least budget.sources entries, in the order of the terms, since it is
// indexed unchecked.
char* budget_json(const arithmetic::Budget& budget, std::span<const arithmetic::Source> sources,
                  char* out) noexcept {
  char* p = write_text("\"budget\":{", out);
  for (std::size_t n = 0; n < arithmetic::derived_count; ++n) {
    if (n > 0) *p++ = ',';
    p = write_string(arithmetic::quantities.at(arithmetic::first_derived + n).key, p);
    p = write_text(":[", p);
    for (std::size_t s = 0; s < budget.sources; ++s) {
      // Each number is judged by itself here: unlike in budget_row(), finite terms are written
      // even when the quantity's own value or uncertainty is not finite.
      const Term& t = budget.terms.at(n).at(s);
      if (s > 0) *p++ = ',';
      p = write_text("{\"source\":", p);
      p = write_string(sources[s].key, p);
      p = write_text(",\"name\":", p);
      p = write_string(sources[s].name, p);
      p = write_text(",\"sensitivity\":", p);
      p = write_value(t.c, p);
      p = write_text(",\"u\":", p);
      p = write_value(t.u, p);
      p = write_text(",\"contribution\":", p);
      p = write_value(t.contribution, p);
      p = write_text(",\"share\":", p);
      p = write_value(t.share, p);
      *p++ = '}';
    }
    *p++ = ']';
  }
  *p++ = '}';
  return p;
}

}  // namespace formats
