// JSON objects written directly: every key is a fixed ASCII name, so nothing needs escaping.
#include "formats/json.hpp"

#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "arithmetic/quantities.hpp"
#include "formats/budget.hpp"
#include "formats/check.hpp"
#include "formats/columns.hpp"
#include "formats/text.hpp"
#include "numbers/digits.hpp"
#include "numbers/shortest.hpp"

namespace formats {
namespace {

// Longest `"key":value,` that members below write; keys are short names.
constexpr std::size_t member_max = 32 + shortest_max;

// `"name":` for each count and field, made once.
using Key = PaddedText<16>;

template <std::size_t N>
constexpr std::array<Key, N> make_keys(const std::array<std::string_view, N>& names) {
  std::array<Key, N> keys{};
  for (std::size_t n = 0; n < N; ++n) keys.at(n) = Key{"\"", names.at(n), "\":"};
  return keys;
}

constexpr std::array<Key, 3> count_keys = make_keys(count_names);
// "key": and "dkey": of each quantity of the table.
constexpr std::array<Key, arithmetic::quantity_count> value_keys = [] {
  std::array<Key, arithmetic::quantity_count> keys{};
  for (std::size_t q = 0; q < keys.size(); ++q) {
    keys.at(q) = Key{"\"", arithmetic::quantities.at(q).key, "\":"};
  }
  return keys;
}();
constexpr std::array<Key, arithmetic::quantity_count> uncertainty_keys = [] {
  std::array<Key, arithmetic::quantity_count> keys{};
  for (std::size_t q = 0; q < keys.size(); ++q) {
    keys.at(q) = Key{"\"d", arithmetic::quantities.at(q).key, "\":"};
  }
  return keys;
}();

// Writes x, or null if it is not finite; `maybe_short` tries the fast path for short numbers.
char* write_number(double x, bool maybe_short, char* p) noexcept {
  if (!std::isfinite(x)) return std::string_view{"null"}.copy(p, 4) + p;
  return maybe_short ? format_shortest(x, p) : format_shortest_long(x, p);
}

// Writes the members of one quantity's figures, each followed by a comma: the result, then
// the consistency check as an object of its own.
char* write_figures(const arithmetic::Figures& f, char* p) noexcept {
  const auto number = [&p](std::string_view key, std::optional<double> x) {
    p = write_key(key, p);
    p = x ? write_number(*x, true, p) : std::string_view{"null"}.copy(p, 4) + p;
    *p++ = ',';
  };
  const auto count = [&p](std::string_view key, std::optional<std::uint64_t> n) {
    p = write_key(key, p);
    p = n ? write_count(*n, p) : std::string_view{"null"}.copy(p, 4) + p;
    *p++ = ',';
  };
  const arithmetic::Result& r = f.result;
  count("n", r.n);
  count("excluded", r.excluded);
  number("mean", r.mean);
  number("u_A", r.u_A);
  count("nu_A", r.nu_A);
  number("u_B", r.u_B);
  number("u_c", r.u_c);
  number("nu_eff", r.nu_eff);
  number("k", r.k);
  number("U", r.U);
  number("coverage", r.coverage);
  const arithmetic::Consistency& c = f.consistency;
  p = write_key("consistency", p);
  *p++ = '{';
  count("n", c.n);
  count("excluded", c.excluded);
  number("weighted_mean", c.weighted_mean);
  number("weighted_uncertainty", c.weighted_uncertainty);
  number("independent_uncertainty", c.independent_uncertainty);
  number("shared_uncertainty", c.shared_uncertainty);
  number("chi2", c.chi2);
  count("dof", c.dof);
  number("birge_ratio", c.birge_ratio);
  number("p_value", c.p_value);
  number("scaled_uncertainty", c.scaled_uncertainty);
  p[-1] = '}';
  *p++ = ',';
  return p;
}

}  // namespace

Json::Json(io::Output& out, const Layout& layout) : out_(out), layout_(layout) {
  for (CachedText& text : reading_u_) text = CachedText{true};
  assert(needs_no_quoting(layout.run) && needs_no_quoting(layout.started));
  const std::array<std::string_view, run_names.size()> run{layout.run, layout.started};
  lead_ = "{";
  for (std::size_t n = 0; n < run.size(); ++n) {
    lead_.append("\"").append(run_names.at(n)).append("\":\"").append(run.at(n)).append("\",");
  }
  // The scales are numbers, the sources one string.
  const std::array<std::string, bench_names.size()> texts = bench_texts(layout);
  const std::array<double, 3> scales{layout.bench.Ustep, layout.bench.Istep, layout.bench.Izero};
  for (std::size_t n = 0; n < scales.size(); ++n) {
    tail_.append("\"").append(bench_names.at(n)).append("\":");
    tail_.append(std::isfinite(scales.at(n)) ? texts.at(n) : "null").append(",");
  }
  tail_.append("\"").append(bench_names[3]).append("\":\"").append(texts[3]).append("\"}\n");
}

void Json::cycle(const Cycle& c) noexcept {
  const std::size_t room = lead_.size() + (3 + 2 * arithmetic::quantity_count) * member_max +
                           check_max + (layout_.budget ? budget_max(layout_.sources.size()) : 0) +
                           tail_.size();
  // Written in place in the output buffer.
  char* p = out_.reserve(room);
  std::memcpy(p, lead_.data(), lead_.size());
  p += lead_.size();
  const std::array<std::uint64_t, 3> counts{c.number, c.first_line, c.last_line};
  for (std::size_t n = 0; n < counts.size(); ++n) {
    p = count_keys.at(n).write(p);
    p = write_count(counts.at(n), p);
    *p++ = ',';
  }
  const auto& estimates = c.derived.estimates;
  // The readings, often short (typed 12.5 times a step of 1.5), each followed by its
  // uncertainty, whose text is made again only when it changes.
  for (std::size_t q = 0; q < arithmetic::first_derived; ++q) {
    p = value_keys[q].write(p);
    p = write_number(estimates[q].value, true, p);
    *p++ = ',';
    p = uncertainty_keys[q].write(p);
    p = reading_u_[q].write(estimates[q].u, p);
    *p++ = ',';
  }
  // The derived quantities, quotients, are almost never short.
  for (std::size_t q = arithmetic::first_derived; q < arithmetic::quantity_count; ++q) {
    p = value_keys[q].write(p);
    p = write_number(estimates[q].value, false, p);
    *p++ = ',';
    p = uncertainty_keys[q].write(p);
    p = write_number(estimates[q].u, false, p);
    *p++ = ',';
  }
  if (c.check != nullptr) {
    p = check_json(*c.check, p);
    *p++ = ',';
  }
  if (c.budget != nullptr) {
    p = budget_json(*c.budget, layout_.sources, p);
    *p++ = ',';
  }
  std::memcpy(p, tail_.data(), tail_.size());
  out_.commit(p + tail_.size());
}

void Json::summary(const Summary& s) noexcept {
  std::array<char, 16 + arithmetic::derived_count*(32 + 22 * member_max) + 4> text;
  char* p = text.data();
  p = std::string_view{"{\"summary\":{"}.copy(p, 12) + p;
  for (std::size_t n = 0; n < s.quantities.size(); ++n) {
    p = write_key(arithmetic::quantities.at(arithmetic::first_derived + n).key, p);
    *p++ = '{';
    p = write_figures(s.quantities.at(n), p);
    p[-1] = '}';
    *p++ = ',';
  }
  p[-1] = '}';
  p = std::string_view{"}\n"}.copy(p, 2) + p;
  out_.write({text.data(), static_cast<std::size_t>(p - text.data())});
}

}  // namespace formats
