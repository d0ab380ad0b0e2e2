// The data sheet's keys, read one entry at a time.
#include "cli/data_sheet.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace cli {
namespace {

using arithmetic::DataSheet;

// What a key's value is.
enum class Value {
  number,   // a finite number above 0
  percent,  // a percentage above 0, written with '%'
  none,     // the key stands alone
};

// One row of the table that drives parsing: apply checks and stores a value from its row alone, so
// a key needs no branch of its own there.
struct Key {
  std::string_view name;
  Value value;
  double DataSheet::*field;   // nullptr for `independent`
  double below;               // the value must be below this, as a fraction; 0 for no limit
  std::string_view expected;  // the words that say what the value must be
};

// clang-format off
constexpr std::array keys{
    Key{"class", Value::number, &DataSheet::class_index, 0, "expected a number greater than 0"},
    Key{"range", Value::number, &DataSheet::range, 0, "expected a number greater than 0"},
    Key{"fullscale", Value::percent, &DataSheet::of_range, 0,
        "expected a percentage greater than 0, such as 0.1%"},
    Key{"reading", Value::percent, &DataSheet::of_reading, 1,
        "expected a percentage greater than 0 and below 100, such as 0.5%"},
    Key{"digits", Value::number, &DataSheet::digits, 0, "expected a number greater than 0"},
    Key{"resolution", Value::number, &DataSheet::resolution, 0,
        "expected a number greater than 0"},
    Key{"independent", Value::none, nullptr, 0, ""},
};
// clang-format on
constexpr std::string_view key_names =
    "class, range, fullscale, reading, digits, resolution or "
    "independent";

// Positions in `keys`, to be kept in the same order: read_data_sheet sets its bits by table
// position, and missing tests them by these names.
enum Place : std::size_t {
  class_key,
  range_key,
  fullscale_key,
  reading_key,
  digits_key,
  resolution_key,
  independent_key
};
// Stops the build when an entry before the last is added to or dropped from just one of the two
// lists. It does not compare the order of the earlier entries.
static_assert(keys[independent_key].name == "independent");

[[nodiscard]] std::string quoted(std::string_view key) { return "'" + std::string{key} + "'"; }

// Why the entry `key`=`value` (has_value: there was an '=') is refused, or nothing; sets
// the sheet's field from it.
[[nodiscard]] std::string apply(const Key& key, bool has_value, std::string_view value,
                                DataSheet& sheet) {
  // Handled before the numeric path, because this key's field is nullptr and must not be
  // dereferenced. Even "independent=" is refused, since the '=' alone counts as a value.
  if (key.value == Value::none) {
    if (has_value) return "key " + quoted(key.name) + " takes no value";
    sheet.independent = true;
    return {};
  }
  if (!has_value) {
    return "key " + quoted(key.name) + " needs a value: " + std::string{key.name} + "=...";
  }
  const std::optional<double> x = fraction(value, key.value == Value::percent);
  // The limit applies to the converted fraction: reading=0.5% is 0.005 and passes, while
  // reading=100% is 1 and is refused. The last condition is needed because fraction also accepts a
  // '%' where none is required, so class=1% would otherwise be stored as 0.01.
  const bool in_range = x && *x > 0 && (key.below == 0 || *x < key.below) &&
                        (key.value == Value::percent || !value.ends_with('%'));
  if (!in_range) return "key " + quoted(key.name) + ": " + std::string{key.expected};
  sheet.*key.field = *x;
  return {};
}

// Why the keys given do not go together, or nothing.
[[nodiscard]] std::string missing(const std::bitset<keys.size()>& given) {
  // Refers to the table for the name, so that messages follow a key renamed there.
  const auto needs = [&](Place key, std::string_view what) {
    return "key " + quoted(keys.at(key).name) + " needs " + std::string{what};
  };
  // The first failing rule decides the message. Class and fullscale may be given together, sharing
  // one range.
  if (given[class_key] && !given[range_key]) return needs(class_key, "'range'");
  if (given[fullscale_key] && !given[range_key]) return needs(fullscale_key, "'range'");
  if (given[range_key] && !given[class_key] && !given[fullscale_key]) {
    return needs(range_key, "'class' or 'fullscale'");
  }
  if (given[digits_key] && !given[resolution_key]) return needs(digits_key, "'resolution'");
  // Range is left out of this list because a range without class or fullscale has already been
  // refused. What arrives here without a term is "independent" alone.
  if (!(given[class_key] || given[fullscale_key] || given[reading_key] || given[digits_key] ||
        given[resolution_key])) {
    return "no error term: expected one of class, fullscale, reading, digits or resolution";
  }
  return {};
}

}  // namespace

std::optional<double> fraction(std::string_view text, bool percent_only) noexcept {
  const bool percent = text.ends_with('%');
  if (percent_only && !percent) return std::nullopt;
  if (percent) text.remove_suffix(1);
  double x = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), x);
  // Parsing stops at the first character that does not fit, so the end check refuses trailing text
  // such as "1.5V". A lone "%" is empty by now, and from_chars accepts "inf" and "nan", which the
  // finite check turns away.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
      !std::isfinite(x)) {
    return std::nullopt;
  }
  return percent ? x / 100 : x;
}

// Stops at the first refused entry. The sheet may then be partly filled, so callers must look at
// the error before using it.
SheetReading read_data_sheet(std::string_view text) {
  SheetReading result;
  std::bitset<keys.size()> given;
  // Runs once more after the last comma found, so a trailing comma, as in "class=1,", and a wholly
  // empty text both reach the empty-entry refusal.
  for (std::size_t end = 0; end != std::string_view::npos;) {
    end = text.find(',');
    const std::string_view entry = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (entry.empty()) {
      result.error = "an empty entry: expected key=value entries separated by commas";
      return result;
    }
    const std::size_t equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    // The match is exact, so case and surrounding spaces count.
    const auto* const key =
        std::find_if(keys.begin(), keys.end(), [name](const Key& k) { return k.name == name; });
    if (key == keys.end()) {
      result.error = "unknown key " + quoted(name) + ": expected " + std::string{key_names};
      return result;
    }
    const auto place = static_cast<std::size_t>(key - keys.begin());
    // Tested before apply, so that a repeated key cannot overwrite the first value.
    if (given[place]) {
      result.error = "key " + quoted(name) + " given twice";
      return result;
    }
    given[place] = true;
    // Splits at the first '=' only; in "class=1=2" the value is "1=2", which fraction then
    // refuses.
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : entry.substr(equals + 1);
    result.error = apply(*key, equals != std::string_view::npos, value, result.sheet);
    if (!result.error.empty()) return result;
  }
  // Entries may come in any order, so dependencies between keys can be judged only once all have
  // been read.
  result.error = missing(given);
  return result;
}

}  // namespace cli
