// Fuzz target: the shortest round-trip text of the doubles of the input, by format_shortest()
// and format_shortest_long() and by each shortcut where it answers, against std::to_chars.
// Each text goes to a heap block of exactly shortest_max bytes, so that the sanitizer sees a
// byte beyond, scratch bytes included.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/number_bytes.hpp"
#include "numbers/shortest.hpp"

namespace {

using Writer = char* (*)(double, char*) noexcept;

// What `write` writes for x, or nothing if it returns nullptr.
std::string_view text_of(Writer write, double x, std::vector<char>& room) {
  const char* const end = write(x, room.data());
  if (end == nullptr) return {};
  return {room.data(), static_cast<std::size_t>(end - room.data())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> room(numbers::shortest_max);
  std::vector<char> expected(64);
  for (const double x : fuzzing::doubles_of(data, size)) {
    // std::to_chars writes "-nan" for a NaN with its sign bit set; the number texts "nan".
    const double shown = std::isnan(x) ? std::abs(x) : x;
    const char* const end =
        std::to_chars(expected.data(), expected.data() + expected.size(), shown).ptr;
    const std::string_view want{expected.data(), static_cast<std::size_t>(end - expected.data())};
    fuzzing::require(text_of(numbers::format_shortest, x, room) == want);
    fuzzing::require(text_of(numbers::format_shortest_long, x, room) == want);
    for (const Writer shortcut : {&numbers::format_short, &numbers::format_long}) {
      const std::string_view got = text_of(shortcut, x, room);
      fuzzing::require(got.empty() || got == want);
    }
  }
  return 0;
}
