// The check's lines, csv fields and json member.
#include "formats/check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "formats/columns.hpp"
#include "formats/text.hpp"
#include "numbers/digits.hpp"
#include "numbers/fixed.hpp"
#include "numbers/rounding.hpp"
#include "numbers/shortest.hpp"

namespace formats {
namespace {

using arithmetic::QuantityCheck;
using arithmetic::Verdict;

// x to the decimal place of the tolerance delta = 10^l / 2: the place of the first-order
// uncertainty's second significant digit; one significant digit at least.
void append_to_place(std::string& text, double x, double delta) {
  int digits = 17;
  if (delta > 0 && x != 0) {
    const double place = std::log10(2 * delta);
    digits = static_cast<int>(std::floor(std::log10(std::abs(x))) - std::round(place)) + 1;
    digits = std::clamp(digits, 1, 17);
  }
  std::array<char, shortest_max> text_of_x;  // not cleared
  text.append(text_of_x.data(), format_significant(x, digits, text_of_x.data()));
}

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
  } else if (!q.moments_settled) {
    text += "heavy tails: no stable mean or standard deviation";
  } else if (numbers == CheckNumbers::fixed) {
    text += "mean ";
    append_fixed(text, *q.mean);
    text += " sd ";
    append_fixed(text, *q.sd);
  } else {
    std::array<char, rounded_max> rounded;  // not cleared
    text += "mean +/- sd = ";
    text.append(rounded.data(), format_rounded(*q.mean, *q.sd, rounded.data()));
  }
  if (q.low && q.high) {
    append_interval(text, "; 95%", *q.low, *q.high, q, numbers);
  } else {
    text += "; 95% unbounded";
  }
  if (q.linear_low && q.linear_high) {
    append_interval(text, "; linear", *q.linear_low, *q.linear_high, q, numbers);
  }
  switch (q.verdict) {
    case Verdict::validated:
      text += "; validated";
      break;
    case Verdict::not_validated:
      text += "; not validated, use the Monte Carlo interval";
      break;
    case Verdict::not_stabilised:
      text += "; not stabilised after ";
      append_count(text, trials);
      text += " trials";
      break;
    case Verdict::not_checked:
      break;
  }
  text += q.settled ? "; settled" : "; not settled";
  if (q.non_finite > 0) {
    text += "; ";
    append_count(text, q.non_finite);
    text += " trials not finite";
  }
  text += '\n';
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

std::string check_lines(const arithmetic::CheckResult& check, CheckNumbers numbers) {
  std::string text;
  for (std::size_t q = 0; q < aligned_labels.size(); ++q) {
    append_quantity(text, aligned_labels.at(q), check.quantities.at(q), check.trials, numbers);
  }
  text += "check: ";
  append_count(text, check.trials);
  text += check.distribution == arithmetic::Distribution::normal ? " trials, normal inputs, seed "
                                                                 : " trials, uniform inputs, seed ";
  append_count(text, check.seed);
  text += '\n';
  return text;
}

std::string check_header() {
  std::string text;
  for (const std::string_view q : quantity_names) {
    for (const std::string_view suffix :
         {"_mc_mean", "_mc_sd", "_mc_low", "_mc_high", "_verdict"}) {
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
  for (const QuantityCheck& q : check.quantities) {
    for (const std::optional<double>& x : {q.mean, q.sd, q.low, q.high}) p = write_field(x, p);
    *p++ = ',';
    p = write_text(verdict_name(q.verdict), p);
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
    p = write_key(quantity_names.at(n), p);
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
    *p++ = '"';
    p = write_text(verdict_name(q.verdict), p);
    p = write_text("\"}", p);
  }
  *p++ = '}';
  return p;
}

}  // namespace formats
