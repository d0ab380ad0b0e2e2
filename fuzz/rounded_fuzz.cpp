// Fuzz target: format_rounded() on pairs of doubles of the input and format_significant() on
// each double with 1 to 17 digits, against the independent rounding of the tests, which
// works on the exact decimal expansion held as a string. Each text goes to a heap block of
// exactly the room the function asks for, so that the sanitizer sees a byte beyond.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/number_bytes.hpp"
#include "numbers/rounding.hpp"
#include "tests/rounding_reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<double> xs = fuzzing::doubles_of(data, size);
  std::vector<char> rounded(numbers::rounded_max);
  std::vector<char> significant(numbers::shortest_max);
  for (std::size_t n = 0; n < xs.size(); ++n) {
    const double value = xs[n];
    const double uncertainty = xs[(n + 1) % xs.size()];
    char* end = numbers::format_rounded(value, uncertainty, rounded.data());
    const std::string got{rounded.data(), end};
    if (std::isfinite(value) && std::isfinite(uncertainty) && uncertainty != 0) {
      fuzzing::require(got == reference::rounded(value, uncertainty));
    }
    // The digits from the input too, so that every count is reached.
    const int digits = 1 + static_cast<int>(data[n % size] % 17);
    end = numbers::format_significant(value, digits, significant.data());
    if (std::isfinite(value) && value != 0) {
      fuzzing::require(std::string{significant.data(), end} ==
                       reference::significant(value, digits));
    }
  }
  return 0;
}
