// The check's lines, csv fields and json member, and the line to report.
#include "formats/check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "arithmetic/quantities.hpp"
#include "formats/text.hpp"
#include "numbers/digits.hpp"
#include "numbers/fixed.hpp"
#include "numbers/rounding.hpp"
#include "numbers/shortest.hpp"

namespace formats {
namespace {

using arithmetic::QuantityCheck;
using arithmetic::Verdict;

// x to the decimal place of the tolerance delta = 10^l / 2, 10^l; one significant digit at
// least; 17 significant digits when delta is 0.
void append_to_place(std::string& text, double x, double delta) {
  int digits = 17;
  if (delta > 0 && x != 0) {
    const double place = std::log10(2 * delta);
    digits = static_cast<int>(std::floor(std::log10(std::abs(x))) - std::round(place)) + 1;
    digits = std::clamp(digits, 1, 17);
  }
  std::array<char, shortest_max> text_of_x;
  text.append(text_of_x.data(), format_significant(x, digits, text_of_x.data()));
}

void append_rounded(std::string& text, double value, double uncertainty) {
  std::array<char, rounded_max> rounded;
  text.append(rounded.data(), format_rounded(value, uncertainty, rounded.data()));
}

// The interval ends of the check line: six decimals, or to the place of u0's second
// significant digit.
void append_figure(std::string& text, double x, const QuantityCheck& q, CheckNumbers numbers) {
  if (numbers == CheckNumbers::fixed) {
    append_fixed(text, x);
  } else {
    append_to_place(text, x, q.delta);
  }
}

void append_interval(std::string& text, std::string_view name, double low, double high,
                     const QuantityCheck& q, CheckNumbers numbers) {
  text += name;
  text += " [";
  append_figure(text, low, q, numbers);
  text += ", ";
  append_figure(text, high, q, numbers);
  text += ']';
}

// The tolerance that the numerical spread s of the mean and sd supports: the smallest
// 10^l / 2 with 2 s <= 10^l / 2 (JCGM 101, 7.9.2 read backwards); 0 without a spread.
[[nodiscard]] double supported_tolerance(const QuantityCheck& q) noexcept {
  if (!q.s_mean || !q.s_sd) return 0;
  const double s = std::max(*q.s_mean, *q.s_sd);
  if (!(s > 0) || !std::isfinite(s)) return 0;
  return 0.5 * std::pow(10.0, std::ceil(std::log10(4 * s)));
}

// The mean and standard deviation with the digits their spread supports: as a measurement
// result (two digits of sd) once they have settled or when there is no spread to judge by,
// otherwise to the coarser place that their spread allows.
void append_moments(std::string& text, const QuantityCheck& q, CheckNumbers numbers) {
  if (numbers == CheckNumbers::fixed) {
    text += "mean ";
    append_fixed(text, *q.mean);
    text += " sd ";
    append_fixed(text, *q.sd);
    return;
  }
  text += "mean +/- sd = ";
  const double supported = supported_tolerance(q);
  if (q.moments_settled || supported == 0 || supported <= q.moments_delta) {
    append_rounded(text, *q.mean, *q.sd);
    return;
  }
  append_to_place(text, *q.mean, supported);
  text += " +/- ";
  append_to_place(text, *q.sd, supported);
}

void append_quantity(std::string& text, std::string_view label, const QuantityCheck& q,
                     std::uint64_t trials, CheckNumbers numbers) {
  text += "check ";
  text += label;
  text += ": ";
  if (q.verdict == Verdict::not_checked) {
    text += "not checked: its first-order value or uncertainty is not finite\n";
    return;
  }
  if (!q.mean || !q.sd) {
    text += "no mean or standard deviation: too few finite trials";
  } else if (q.settled && !q.moments_settled) {
    text += "heavy tails: no stable mean or standard deviation";
  } else {
    append_moments(text, q, numbers);
  }
  if (q.low && q.high) {
    append_interval(text, "; 95%", *q.low, *q.high, q, numbers);
  } else {
    text += "; 95% unbounded";
  }
  if (q.linear_low && q.linear_high) {
    append_interval(text, "; linear", *q.linear_low, *q.linear_high, q, numbers);
  }
  text += "; ";
  text += verdict_name(q.verdict);
  if (q.verdict == Verdict::not_stabilised) {
    text += " after ";
    append_count(text, trials);
    text += " trials";
  }
  // Only the cap stops a run before every bounded interval has settled.
  if (q.low && q.high && !q.settled) text += "; not settled";
  if (q.non_finite > 0) {
    text += "; ";
    append_count(text, q.non_finite);
    text += " trials not finite";
  }
  text += '\n';
}

// A number of the report line, in the style of the numbers asked for.
[[nodiscard]] std::string report_number(double x, double delta, CheckNumbers numbers) {
  std::string text;
  if (numbers == CheckNumbers::fixed) {
    append_fixed(text, x);
  } else {
    append_to_place(text, x, delta);
  }
  return text;
}

// The value and uncertainty of format_rounded()'s "v +/- u" or "(v +/- u)eX", each as a
// number of its own ("veX", "ueX").
void split_rounded(std::string_view both, Report& r) {
  std::string_view exponent;
  if (both.starts_with('(')) {
    const std::size_t close = both.find(')');
    exponent = both.substr(close + 1);
    both = both.substr(1, close - 1);
  }
  const std::size_t sign = both.find(" +/- ");
  (r.value = both.substr(0, sign)) += exponent;
  (r.uncertainty = both.substr(sign + 5)) += exponent;
}

// The n-th derived quantity of the table, whose check is CheckResult::quantities[n].
[[nodiscard]] const arithmetic::Quantity& derived_quantity(std::size_t n) noexcept {
  return arithmetic::quantities.at(arithmetic::first_derived + n);
}

// The unit as it follows a number, " Ohm", or "" for a ratio.
[[nodiscard]] std::string unit_after(std::size_t n) {
  const std::string_view unit = derived_quantity(n).unit;
  return unit.empty() ? std::string{} : " " + std::string{unit};
}

// A csv field: the number in shortest form, or nothing.
char* write_field(std::optional<double> x, char* p) noexcept {
  *p++ = ',';
  return x ? format_shortest(*x, p) : p;
}

// A json value: the number in shortest form, or null.
char* write_value(std::optional<double> x, char* p) noexcept {
  if (!x || !std::isfinite(*x)) return write_text("null", p);
  return format_shortest(*x, p);
}

// A json string, whose text (made here, of printable ASCII without quotes or backslashes)
// needs no escapes.
char* write_string(std::string_view text, char* p) noexcept {
  *p++ = '"';
  p = write_text(text, p);
  *p++ = '"';
  return p;
}

// A json number made as text, or null when there is none.
char* write_number(std::string_view text, char* p) noexcept {
  return text.empty() ? write_text("null", p) : write_text(text, p);
}

char* write_report_json(const Report& r, char* p) noexcept {
  p = write_key("report", p);
  *p++ = '{';
  p = write_key("basis", p);
  p = r.basis.empty() ? write_text("null", p) : write_string(r.basis, p);
  for (const auto& [key, number] : {std::pair<std::string_view, std::string_view>{"value", r.value},
                                    {"uncertainty", r.uncertainty},
                                    {"low", r.low},
                                    {"high", r.high}}) {
    *p++ = ',';
    p = write_key(key, p);
    p = write_number(number, p);
  }
  *p++ = ',';
  p = write_key("unit", p);
  p = write_string(trimmed(r.unit), p);
  *p++ = ',';
  p = write_key("text", p);
  p = write_string(r.text, p);
  *p++ = '}';
  return p;
}

}  // namespace

std::string_view verdict_name(Verdict v) noexcept {
  switch (v) {
    case Verdict::validated:
      return "validated";
    case Verdict::not_validated:
      return "not validated";
    case Verdict::not_stabilised:
      return "not stabilised";
    case Verdict::not_checked:
      break;
  }
  return "not checked";
}

Report report_of(const QuantityCheck& q, std::size_t quantity, std::uint64_t trials,
                 CheckNumbers numbers) {
  Report r;
  r.unit = unit_after(quantity);
  std::string& text = r.text;
  text = trimmed(derived_quantity(quantity).aligned);
  if (q.verdict == Verdict::not_checked) {
    text += ": not checked, its first-order value or uncertainty is not finite";
    return r;
  }
  text += " = ";
  if (q.verdict == Verdict::validated) {
    r.basis = "first order";
    if (numbers == CheckNumbers::fixed) {
      r.value = report_number(q.y0, 0, numbers);
      r.uncertainty = report_number(q.u0, 0, numbers);
      text += r.value + " +/- " + r.uncertainty;
    } else {
      // As a measurement result: both to the place of u0's second significant digit.
      append_rounded(text, q.y0, q.u0);
      split_rounded(std::string_view(text).substr(text.rfind(" = ") + 3), r);
    }
    text += r.unit;
    text += " (first order; Monte Carlo agrees)";
    return r;
  }
  r.basis = "Monte Carlo";
  // The estimate: the Monte Carlo mean where it has settled, else the first-order value,
  // which exists where the mean does not (heavy tails); to the place of the interval's
  // own tolerance, as are the ends.
  const double estimate = q.mean && q.moments_settled ? *q.mean : q.y0;
  // Without an interval (unbounded, or a point), the place of sd or else of u0.
  double place = q.interval_delta;
  for (const double fallback : {q.moments_delta, q.delta}) place = place > 0 ? place : fallback;
  r.value = report_number(estimate, place, numbers);
  text += r.value;
  text += r.unit;
  if (q.low && q.high) {
    r.low = report_number(*q.low, q.interval_delta, numbers);
    r.high = report_number(*q.high, q.interval_delta, numbers);
    text += ", 95 % interval [" + r.low + ", " + r.high + ']';
    text += r.unit;
  } else {
    text += ", 95 % interval unbounded";
  }
  if (q.verdict == Verdict::not_validated) {
    text += " (Monte Carlo; the first-order interval is not valid here)";
  } else {
    text += " (Monte Carlo; no verdict within ";
    std::string count;
    append_count(count, trials);
    text += count + " trials)";
  }
  return r;
}

std::string check_lines(const arithmetic::CheckResult& check, CheckNumbers numbers,
                        std::span<const arithmetic::Source> sources) {
  std::string text;
  for (std::size_t q = 0; q < check.quantities.size(); ++q) {
    const QuantityCheck& figures = check.quantities.at(q);
    append_quantity(text, derived_quantity(q).aligned, figures, check.trials, numbers);
    text += "report ";
    text += report_of(figures, q, check.trials, numbers).text;
    text += '\n';
  }
  text += "check: ";
  append_count(text, check.trials);
  // The inputs are the sources' distributions: a data sheet's bounds are rectangular
  // whatever the plan says of the readings' own errors.
  const auto drawn = [&](arithmetic::Distribution d) {
    return std::any_of(sources.begin(), sources.end(),
                       [d](const arithmetic::Source& s) { return s.distribution == d; });
  };
  const bool normal = sources.empty() ? check.distribution == arithmetic::Distribution::normal
                                      : drawn(arithmetic::Distribution::normal);
  const bool uniform = sources.empty() ? !normal : drawn(arithmetic::Distribution::uniform);
  text += " trials, ";
  text += normal && uniform ? "normal and uniform" : normal ? "normal" : "uniform";
  text += " inputs, seed ";
  append_count(text, check.seed);
  text += '\n';
  return text;
}

std::string check_header() {
  std::string text;
  for (std::size_t n = 0; n < arithmetic::derived_count; ++n) {
    const std::string_view q = derived_quantity(n).key;
    for (const std::string_view suffix : {"_mc_mean", "_mc_sd", "_mc_low", "_mc_high", "_verdict",
                                          "_settled", "_moments_settled", "_report"}) {
      text += ',';
      text += q;
      text += suffix;
    }
  }
  text += ",trials,seed";
  return text;
}

char* check_row(const arithmetic::CheckResult& check, char* out) noexcept {
  char* p = out;
  for (std::size_t n = 0; n < check.quantities.size(); ++n) {
    const QuantityCheck& q = check.quantities.at(n);
    for (const std::optional<double>& x : {q.mean, q.sd, q.low, q.high}) p = write_field(x, p);
    *p++ = ',';
    p = write_text(verdict_name(q.verdict), p);
    p = write_text(q.settled ? ",true" : ",false", p);
    p = write_text(q.moments_settled ? ",true," : ",false,", p);
    // Quoted: the words hold commas, never a quote.
    p = write_string(report_of(q, n, check.trials, CheckNumbers::rounded).text, p);
  }
  *p++ = ',';
  p = write_count(check.trials, p);
  *p++ = ',';
  return write_count(check.seed, p);
}

char* check_json(const arithmetic::CheckResult& check, char* out) noexcept {
  char* p = out;
  p = write_key("check", p);
  *p++ = '{';
  p = write_key("seed", p);
  p = write_count(check.seed, p);
  *p++ = ',';
  p = write_key("trials", p);
  p = write_count(check.trials, p);
  for (std::size_t n = 0; n < check.quantities.size(); ++n) {
    const QuantityCheck& q = check.quantities.at(n);
    *p++ = ',';
    p = write_key(derived_quantity(n).key, p);
    *p++ = '{';
    const std::array<std::pair<std::string_view, std::optional<double>>, 6> figures{{
        {"mean", q.mean},
        {"sd", q.sd},
        {"low", q.low},
        {"high", q.high},
        {"linear_low", q.linear_low},
        {"linear_high", q.linear_high},
    }};
    for (const auto& [key, x] : figures) {
      p = write_key(key, p);
      p = write_value(x, p);
      *p++ = ',';
    }
    p = write_key("settled", p);
    p = write_text(q.settled ? "true," : "false,", p);
    p = write_key("moments_settled", p);
    p = write_text(q.moments_settled ? "true," : "false,", p);
    p = write_key("verdict", p);
    p = write_string(verdict_name(q.verdict), p);
    *p++ = ',';
    p = write_report_json(report_of(q, n, check.trials, CheckNumbers::rounded), p);
    *p++ = '}';
  }
  *p++ = '}';
  return p;
}

}  // namespace formats
