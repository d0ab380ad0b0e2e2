// A meter's data sheet as --voltmeter and --ammeter take it, and the fractions that the gain
// options take.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "arithmetic/instruments.hpp"

namespace cli {

// Reads a whole value as a fraction: a finite number in the syntax of std::from_chars, or,
// followed by '%', a percentage, that number divided by 100 ("0.3%" is 0.003). With
// `percent_only`, the '%' is required. Nothing for anything else; the sign is not checked.
[[nodiscard]] std::optional<double> fraction(std::string_view text, bool percent_only) noexcept;

// A data sheet, or why the text is not one (empty when it is).
struct SheetReading {
  arithmetic::DataSheet sheet;
  std::string error;
};

// Reads a data sheet: entries separated by commas, each "key=value", in any order:
//   class=C        accuracy class C, a number above 0, with range: class_index
//   range=M        the range, above 0, in volts or amperes, for class and fullscale
//   fullscale=P%   a percentage above 0 of the range, with range: of_range = P/100
//   reading=P%     a percentage of the reading, above 0 and below 100: of_reading = P/100
//   digits=N       counts of the last digit, above 0, with resolution
//   resolution=R   one count of the display or division of the scale, above 0
//   independent    no value: the terms are each reading's own
// Refused, with a message naming the key: an unknown key, a key given twice, a value that
// is not a finite number in range or missing, a value after "independent", class or
// fullscale without range, range without either, digits without resolution, an empty
// entry, and a sheet with no term at all.
[[nodiscard]] SheetReading read_data_sheet(std::string_view text);

}  // namespace cli
