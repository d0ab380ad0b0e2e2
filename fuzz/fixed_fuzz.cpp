// Fuzz target: format_fixed() on the doubles of the input, against printf("%f"). The text
// goes to a heap block of exactly fixed_max bytes, so that the sanitizer sees a byte beyond.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "fuzz/number_bytes.hpp"
#include "numbers/fixed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> text(numbers::fixed_max);
  std::vector<char> expected(numbers::fixed_max + 1);
  for (const double x : fuzzing::doubles_of(data, size)) {
    const char* const end = numbers::format_fixed(x, text.data());
    const std::string_view written{text.data(), static_cast<std::size_t>(end - text.data())};
    // printf writes "-nan" for a NaN with its sign bit set; format_fixed() writes "nan".
    const int n = std::snprintf(expected.data(), expected.size(), "%f", std::abs(x));
    const std::string_view sign = std::signbit(x) && !std::isnan(x) ? "-" : "";
    fuzzing::require(n > 0 && written.starts_with(sign) &&
                     written.substr(sign.size()) ==
                         std::string_view{expected.data(), static_cast<std::size_t>(n)});
  }
  return 0;
}
